/*
 * Routes warnings, info reports and message formatting to a process-wide proxy that callers
 * install with SetFunctionProxy. Until one is installed, or after nullptr is stored, a static
 * CNullFunctionProxy handles every call. The null proxy builds its text by chaining its overloads,
 * each adding one more labelled argument. The pointer is read atomically on each call but is never
 * deleted here, so the installed object must outlive its use.
 */
#include "plax/krs_dorvel/FunctionProxy.h"

#include <atomic>
#include <cstdio>

namespace Dorvel {

namespace {

std::string Hex(std::uint32_t code)
{
    char text[16];
    // "%X" gives uppercase hex without prefix or padding, so 255 becomes "FF". Sixteen bytes hold
    // any 32-bit value: eight digits plus the terminator.
    std::snprintf(text, sizeof(text), "%X", code);
    return text;
}

std::atomic<CFunctionProxyIF*> g_proxy{nullptr};

CFunctionProxyIF& Proxy()
{
    static CNullFunctionProxy fallback;
    CFunctionProxyIF* proxy = g_proxy.load();
    // A cleared or never-set pointer falls back to the null proxy, so callers never need a null
    // check.
    return proxy != nullptr ? *proxy : fallback;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Function proxy

std::string CNullFunctionProxy::FormatMessage(std::uint32_t code)
{
    return "code: " + Hex(code);
}

std::string CNullFunctionProxy::FormatMessage(std::uint32_t code, const std::string& m1)
{
    return FormatMessage(code) + ", m1: '" + m1 + "'";
}

std::string CNullFunctionProxy::FormatMessage(std::uint32_t code, const std::string& m1, const std::string& m2)
{
    return FormatMessage(code, m1) + ", m2: '" + m2 + "'";
}

std::string CNullFunctionProxy::FormatMessage(std::uint32_t code, const std::string& m1, const std::string& m2,
                                              const std::string& m3, const std::string& m4, const std::string& m5)
{
    // Example: code 0x1F with "a" to "e" gives "code: 1F, m1: 'a', m2: 'b', m3: 'c', m4: 'd', m5:
    // 'e'". Empty arguments still appear as ''.
    return FormatMessage(code, m1, m2) + ", m3: '" + m3 + "', m4: '" + m4 + "', m5: '" + m5 + "'";
}

void SetFunctionProxy(CFunctionProxyIF* proxy) noexcept
{
    g_proxy.store(proxy);
}

CFunctionProxyIF* GetFunctionProxy() noexcept
{
    return g_proxy.load();
}

void ProxyReportWarning(const std::string& text)
{
    Proxy().ReportWarning(text);
}

void ProxyReportInfo(const std::string& text)
{
    Proxy().ReportInfo(text);
}

bool ProxyWantsReports()
{
    return Proxy().WantsReports();
}

std::string ProxyFormatMessage(std::uint32_t code, const std::string& m1, const std::string& m2,
                               const std::string& m3, const std::string& m4, const std::string& m5)
{
    // All five message arguments are always forwarded, whether or not the caller filled them.
    return Proxy().FormatMessage(code, m1, m2, m3, m4, m5);
}

}  // namespace Dorvel
