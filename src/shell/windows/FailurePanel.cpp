/*
 * Builds a message text and a retry button as child controls of a window, and shows, hides and
 * places them. The controls are made on the first show and then kept, so hiding only changes their
 * visibility and later shows reuse them. Layout can run at any time, since it does nothing until
 * the controls exist. It also owns the font, which is replaced only when the window's scale
 * changes.
 */
#include "shell/windows/FailurePanel.h"

#include "shell/PageColours.h"

namespace BraskLauncher::shell::webview2 {
namespace {

// Sizes at 96 dots per inch.
constexpr int kTextWidth = 520, kTextHeight = 120, kButtonWidth = 140, kButtonHeight = 34;
constexpr int kGap = 16;

// Scales a 96-dpi size, rounding to the nearest pixel: 520 at 144 dpi gives 780.
int at_scale(int size, UINT dpi) {
    return ::MulDiv(size, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

}  // namespace

FailurePanel::~FailurePanel() {
    if (m_font) ::DeleteObject(m_font);
}

// Both controls start hidden and with no size, so layout must place them before they are shown.
// For a child window the menu argument carries its identifier, which is how kRetryCommand comes
// back in the parent's WM_COMMAND.
void FailurePanel::make(HWND window) {
    m_window = window;
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    m_text = ::CreateWindowExW(0, L"STATIC", kText, WS_CHILD | SS_CENTER | SS_NOPREFIX, 0, 0, 0, 0,
                               window, nullptr, instance, nullptr);
    m_button = ::CreateWindowExW(
        0, L"BUTTON", kRetryLabel, WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRetryCommand)), instance, nullptr);
}

void FailurePanel::show(HWND window) {
    if (!m_text) make(window);
    m_shown = true;
    layout();
    ::ShowWindow(m_text, SW_SHOWNA);
    ::ShowWindow(m_button, SW_SHOWNA);
    ::SetFocus(m_button);
}

void FailurePanel::hide() {
    m_shown = false;
    if (!m_text) return;
    ::ShowWindow(m_text, SW_HIDE);
    ::ShowWindow(m_button, SW_HIDE);
}

void FailurePanel::layout() {
    if (!m_text) return;
    UINT dpi = ::GetDpiForWindow(m_window);
    if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
    // Resizing at an unchanged scale skips this block and keeps the font.
    if (dpi != m_font_dpi) {
        // The system's message font, a little larger, at the window's scale.
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof(metrics);
        if (::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0,
                                         dpi)) {
            // Multiplying before dividing keeps the fraction, and the sign survives: -12 becomes
            // -15.
            metrics.lfMessageFont.lfHeight = metrics.lfMessageFont.lfHeight * 5 / 4;
            HFONT font = ::CreateFontIndirectW(&metrics.lfMessageFont);
            if (font) {
                ::SendMessageW(m_text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
                ::SendMessageW(m_button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
                // The old font goes only after both controls have been given the new one, as they
                // would otherwise draw with a deleted object.
                if (m_font) ::DeleteObject(m_font);
                m_font = font;
            }
        }
        // Recorded even if no font could be made, so the next attempt waits for another change of
        // scale.
        m_font_dpi = dpi;
    }
    RECT area;
    ::GetClientRect(m_window, &area);
    int width = std::min<int>(at_scale(kTextWidth, dpi), area.right - 2 * at_scale(kGap, dpi));
    int height = at_scale(kTextHeight, dpi);
    int button_width = at_scale(kButtonWidth, dpi), button_height = at_scale(kButtonHeight, dpi);
    // Text, gap and button are centred as one block: at 96 dpi in a client area 600 high, (600 -
    // 120 - 16 - 34) / 2 puts the text at 215 and the button at 351.
    int top = (area.bottom - height - at_scale(kGap, dpi) - button_height) / 2;
    ::SetWindowPos(m_text, nullptr, (area.right - width) / 2, top, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(m_button, nullptr, (area.right - button_width) / 2,
                   top + height + at_scale(kGap, dpi), button_width, button_height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

HBRUSH FailurePanel::colour(HDC context, HWND control, HBRUSH ground) const {
    // Without the first test, a null control would match the text before it is made.
    if (!m_text || control != m_text) return nullptr;
    ::SetTextColor(context, RGB(page::kText.red, page::kText.green, page::kText.blue));
    ::SetBkColor(context, RGB(page::kGround.red, page::kGround.green, page::kGround.blue));
    // The brush remains the caller's; the panel neither keeps nor frees it.
    return ground;
}

}  // namespace BraskLauncher::shell::webview2
