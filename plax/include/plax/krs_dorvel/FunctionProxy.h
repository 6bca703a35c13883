#pragma once
// The host's callback object through which the record store reports warnings and informations
// and formats the messages of its errors. One process-wide proxy is in use at a time.

#include <cstdint>
#include <string>

namespace Dorvel {

class CFunctionProxyIF {
public:
    virtual ~CFunctionProxyIF() = default;

    // Not called by the store; a host may give them any meaning.
    virtual std::int32_t GetHostState() = 0;
    virtual std::uint32_t GetHostId() = 0;

    virtual void ReportWarning(const std::string& text) = 0;
    virtual void ReportInfo(const std::string& text) = 0;
    /// Whether new errors are to be reported (as warnings).
    virtual bool WantsReports() = 0;

    virtual std::string FormatMessage(std::uint32_t code) = 0;
    virtual std::string FormatMessage(std::uint32_t code, const std::string& m1) = 0;
    virtual std::string FormatMessage(std::uint32_t code, const std::string& m1, const std::string& m2) = 0;
    virtual std::string FormatMessage(std::uint32_t code, const std::string& m1, const std::string& m2,
                                      const std::string& m3, const std::string& m4, const std::string& m5) = 0;

    // Not called by the store.
    virtual std::string TranslateText(std::uint32_t a, std::uint32_t b, const std::string& text) = 0;
    virtual std::uint32_t LookupValue(std::uint32_t a, std::uint32_t b, std::uint32_t fallback) = 0;
    virtual void Notify(std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;
    virtual std::uint32_t LookupSecondValue(std::uint32_t a, std::uint32_t b, std::uint32_t fallback) = 0;
    virtual void NotifySecond(std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;
};

/// Formats plainly ("code: %X, m1: '%s', ...") and swallows every report.
class CNullFunctionProxy : public CFunctionProxyIF {
public:
    /// The number GetHostId answers.
    static constexpr std::uint32_t kHostId = 0x4E554C4Cu;

    std::int32_t GetHostState() override { return 0; }
    std::uint32_t GetHostId() override { return kHostId; }
    void ReportWarning(const std::string&) override {}
    void ReportInfo(const std::string&) override {}
    bool WantsReports() override { return false; }
    std::string FormatMessage(std::uint32_t code) override;
    std::string FormatMessage(std::uint32_t code, const std::string& m1) override;
    std::string FormatMessage(std::uint32_t code, const std::string& m1, const std::string& m2) override;
    std::string FormatMessage(std::uint32_t code, const std::string& m1, const std::string& m2, const std::string& m3,
                              const std::string& m4, const std::string& m5) override;
    std::string TranslateText(std::uint32_t, std::uint32_t, const std::string& text) override { return text; }
    std::uint32_t LookupValue(std::uint32_t, std::uint32_t, std::uint32_t fallback) override { return fallback; }
    void Notify(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    std::uint32_t LookupSecondValue(std::uint32_t, std::uint32_t, std::uint32_t fallback) override
    {
        return fallback;
    }
    void NotifySecond(std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

/// Installs the process-wide proxy (not owned; it must outlive its use). Null uninstalls it:
/// without a proxy the store behaves as with a CNullFunctionProxy.
void SetFunctionProxy(CFunctionProxyIF* proxy) noexcept;
CFunctionProxyIF* GetFunctionProxy() noexcept;

void ProxyReportWarning(const std::string& text);
void ProxyReportInfo(const std::string& text);
bool ProxyWantsReports();
std::string ProxyFormatMessage(std::uint32_t code, const std::string& m1, const std::string& m2,
                               const std::string& m3, const std::string& m4, const std::string& m5);

}  // namespace Dorvel
