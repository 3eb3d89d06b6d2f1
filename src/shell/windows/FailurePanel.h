#pragma once

#include "platform/windows/Win.h"

namespace BraskLauncher::shell::webview2 {

// The window's own word when the view cannot be brought back: a short text and "Riprova", made
// of the system's controls on the page's ground, so that it shows with no engine at all.
class FailurePanel {
  public:
    // The command the button sends to the window.
    static constexpr int kRetryCommand = 101;
    // What the player reads (Italian without accents, as the page writes it).
    static constexpr const wchar_t* kText =
        L"Il motore della finestra si e fermato.\r\n\r\n"
        L"Tandrel ha provato a riaprirla senza riuscirci. I giochi aperti e i download in corso "
        L"non sono stati interrotti.";
    static constexpr const wchar_t* kRetryLabel = L"Riprova";

    FailurePanel() = default;
    FailurePanel(const FailurePanel&) = delete;
    FailurePanel& operator=(const FailurePanel&) = delete;
    ~FailurePanel();

    // Shows the text and the button in the middle of the window (made the first time), and
    // gives the button the keyboard.
    void show(HWND window);
    void hide();
    bool shown() const { return m_shown; }
    HWND button() const { return m_button; }
    // Follows the window's size and scale.
    void layout();
    // WM_CTLCOLORSTATIC: the text in the page's colours on its ground; null for other controls.
    HBRUSH colour(HDC context, HWND control, HBRUSH ground) const;

  private:
    void make(HWND window);

    HWND m_window = nullptr;
    HWND m_text = nullptr;
    HWND m_button = nullptr;
    HFONT m_font = nullptr;
    UINT m_font_dpi = 0;
    bool m_shown = false;
};

}  // namespace BraskLauncher::shell::webview2
