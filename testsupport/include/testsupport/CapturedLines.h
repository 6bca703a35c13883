#pragma once
// Captured log lines (shared test-support library): the lines a test's logger, sink or handler
// received, with their level or type, searchable by part of their text. Safe to fill from several
// threads.

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class CapturedLines {
public:
    void Add(std::string text, int level)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(std::move(text), level);
    }

    /// Every line received so far with its level, in order.
    std::vector<std::pair<std::string, int>> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    /// How many lines hold `part` (at any level, or at `level` only when it is not negative).
    std::size_t Count(const std::string& part, int level = -1) const
    {
        std::size_t count = 0;
        for (const auto& [text, lineLevel] : Lines()) {
            if (text.find(part) != std::string::npos && (level < 0 || lineLevel == level)) {
                ++count;
            }
        }
        return count;
    }
    bool Contains(const std::string& part, int level = -1) const { return Count(part, level) != 0; }

    /// All lines joined, each followed by a line feed.
    std::string Text() const
    {
        std::string text;
        for (const auto& line : Lines()) {
            text += line.first;
            text += '\n';
        }
        return text;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, int>> m_lines;
};

}  // namespace testsupport
