#pragma once
// A caller that keeps up with the spectra an analysis left out, question by question, as the converter does
// (IAcquiredData::GetLeftOutSpectraSince), and the check of what a module answers it: for the tests of the modules.

#include "qadogeneric/ReadInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace KVRA::QADO::TESTING {

class LeftOutSpectraFollower {
public:
    explicit LeftOutSpectraFollower(READ::IAcquiredData& analysis) : m_analysis(analysis) {}

    /// Asks once: whether the answer was the whole list, and the spectra it gave (as given). Held() takes them in.
    std::pair<bool, std::vector<std::uint32_t>> Ask()
    {
        std::vector<std::uint32_t> given{0xFFFFFFFFU};  // the module fills the list, whatever it held
        bool whole = false;
        const Available available = m_analysis.GetLeftOutSpectraSince(m_mark, given, whole);
        if (available != (given.empty() ? Available::No : Available::Yes)) {
            given.push_back(0xFFFFFFFEU);  // an answer that does not say what it gave shows as a spectrum
        }
        if (whole) {
            m_held.clear();
        }
        m_held.insert(m_held.end(), given.begin(), given.end());
        std::sort(m_held.begin(), m_held.end());
        m_held.erase(std::unique(m_held.begin(), m_held.end()), m_held.end());
        return {whole, given};
    }

    /// Every spectrum given so far since the last whole list, ascending.
    const std::vector<std::uint32_t>& Held() const { return m_held; }

    /// What GetLeftOutSpectra gives now.
    std::vector<std::uint32_t> All() const
    {
        std::vector<std::uint32_t> all;
        m_analysis.GetLeftOutSpectra(all);
        return all;
    }

private:
    READ::IAcquiredData& m_analysis;
    READ::LeftOutSpectraMark m_mark;
    std::vector<std::uint32_t> m_held;
};

/// The spectra at `later` and then at `earlier` (positions of the list, earlier < later) are left out as the
/// analysis is read (`leaveOut`, each asked twice), then the analysis is listed again (`list`): a caller that keeps
/// up is given the whole list at its first question and after the listing (as a new caller is), and otherwise only
/// the spectra left out since it last asked, each once; what it holds is always what GetLeftOutSpectra gives.
inline void ExpectEachSpectrumLeftOutGivenOnce(READ::IAcquiredData& analysis, std::uint32_t earlier,
                                               std::uint32_t later,
                                               const std::function<void(std::uint32_t)>& leaveOut,
                                               const std::function<void()>& list)
{
    using Answer = std::pair<bool, std::vector<std::uint32_t>>;
    LeftOutSpectraFollower caller(analysis);
    EXPECT_EQ(caller.Ask(), (Answer{true, {}}));
    EXPECT_EQ(caller.Ask(), (Answer{false, {}}));
    leaveOut(later);
    EXPECT_EQ(caller.Ask(), (Answer{false, {later}}));
    EXPECT_EQ(caller.Ask(), (Answer{false, {}}));
    leaveOut(earlier);
    leaveOut(later);
    EXPECT_EQ(caller.Ask(), (Answer{false, {earlier}}));
    EXPECT_EQ(caller.Held(), caller.All());
    list();
    EXPECT_EQ(caller.Ask(), (Answer{true, {earlier, later}}));
    EXPECT_EQ(caller.Ask(), (Answer{false, {}}));
    EXPECT_EQ(LeftOutSpectraFollower(analysis).Ask(), (Answer{true, {earlier, later}}));
    EXPECT_EQ(caller.Held(), caller.All());
}

}  // namespace KVRA::QADO::TESTING
