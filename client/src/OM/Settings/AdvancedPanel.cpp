/*
 * Backs the advanced settings page, which covers the proxy and the screen capture method. The
 * constructor copies the proxy type and capture method from the preferences, the setters change
 * only these copies, and save hands them to the controller with the host and port texts the page
 * passes in. isValid judges the same texts and leaves its verdict in two flags that the page reads
 * through errors.
 */
#include "OM/Settings/AdvancedPanel.h"

#include "OM/Settings/SettingsPanelHelpers.h"
#include "Preferences/Record/Preferences.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cctype>
#include <climits>
#include <utility>

namespace OM {

namespace {

using sciter::value;
using Controller = ::Settings::SettingsController;

}  // namespace

std::optional<int> proxyPortOf(const std::string& text) {
    // Only truly empty text counts as 0; blanks alone have no digits and give no value. " 80x"
    // gives 80, "-" and "abc" give none.
    if (text.empty()) return 0;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t first = i;
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        // The limit is one above INT_MAX so that the digits of -2147483648 get through; a positive
        // 2147483648 falls to the range test below. Stopping here also keeps n from overflowing.
        if (n > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (i == first) return std::nullopt;
    if (negative) n = -n;
    if (n > INT_MAX || n < INT_MIN) return std::nullopt;
    return static_cast<int>(n);
}

AdvancedPanel::AdvancedPanel(std::shared_ptr<Controller> controller) : SettingsPanel(std::move(controller)) {
    // Without preferences the copies stay at 0 and the empty text.
    if (auto* prefs = this->controller()->preferences()) {
        m_proxyType = prefs->connection.proxy_type;
        m_captureMethod = prefs->screen_sharing.capture_method;
    }
}

// The event follows the flags, so a page that reads errors in response sees the new verdict. For
// types other than manual both flags end up false.
bool AdvancedPanel::isValid(value values) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string host = panelTextOf(values, "host");
    const auto port = proxyPortOf(panelTextOf(values, "port"));
    const bool manual = m_proxyType == Application::Preferences::Connection::EProxyTypeManual;
    m_hostError = manual && host.empty();
    // Empty text reads as 0 and fails the range, as does 70000. The !port test comes first because
    // *port needs a value.
    m_portError = manual && (!port || *port < 1 || *port > 65535);
    controller()->sendPanelChangeEvent();
    return !m_hostError && !m_portError;
}

void AdvancedPanel::save(value values) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string host = panelTextOf(values, "host");
    // Nothing is validated here: port text without a usable number is passed on as 0.
    const int port = proxyPortOf(panelTextOf(values, "port")).value_or(0);
    controller()->updateProxySettings(m_proxyType, host, port);
    controller()->updateScreenCaptureSettings(m_captureMethod);
    controller()->saveSettings();
}

void AdvancedPanel::clearErrors() {
    CVN_DCHECK_MAIN_THREAD();
    // Unlike setProxyType, this sends no change event.
    m_hostError = false;
    m_portError = false;
}

void AdvancedPanel::setProxyType(int type) {
    CVN_DCHECK_MAIN_THREAD();
    m_proxyType = type;
    // The errors were judged for the previous type, so they are dropped with it.
    m_hostError = false;
    m_portError = false;
    controller()->sendPanelChangeEvent();
}

void AdvancedPanel::setCaptureMethod(std::string method) {
    CVN_DCHECK_MAIN_THREAD();
    m_captureMethod = std::move(method);
    controller()->sendPanelChangeEvent();
}

int AdvancedPanel::get_ProxyType() {
    CVN_DCHECK_MAIN_THREAD();
    return m_proxyType;
}

std::string AdvancedPanel::get_ProxyHost() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs ? prefs->connection.host : std::string();
}

int AdvancedPanel::get_ProxyPort() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs ? prefs->connection.port : 0;
}

std::string AdvancedPanel::get_CaptureMethod() {
    CVN_DCHECK_MAIN_THREAD();
    return m_captureMethod;
}

value AdvancedPanel::get_Errors() {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    m.set_item("host", value(m_hostError));
    m.set_item("port", value(m_portError));
    return m;
}

som_passport_t* AdvancedPanel::asset_get_passport() const {
    using P = AdvancedPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def(
        "AdvancedPanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"), method<&P::setProxyType>("setProxyType"),
         method<&P::setCaptureMethod>("setCaptureMethod"), method<&P::clearErrors>("clearErrors")},
        {ro_property<&P::get_ProxyType>("proxyType"), ro_property<&P::get_ProxyHost>("proxyHost"),
         ro_property<&P::get_ProxyPort>("proxyPort"), ro_property<&P::get_CaptureMethod>("captureMethod"),
         ro_property<&P::get_Errors>("errors")});
    return def.get();
}

}  // namespace OM
