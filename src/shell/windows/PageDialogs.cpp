// The page's confirmations and messages, answered by a system task dialog.

#include "shell/windows/WebView2Window.h"

// After the program's own headers, which bring in the network headers Windows wants first.
#include <commctrl.h>

namespace BraskLauncher::shell::webview2 {

// The page's confirmations as a system dialog in Italian: "Annulla" is the default and Escape
// declines. Shown after the event has returned, as the runtime asks.
void WebView2Window::on_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    ScriptDialogKind kind = kAlert;
    if (FAILED(args->get_Kind(&kind)) || (kind != kConfirm && kind != kAlert)) return;
    LPWSTR message = nullptr;
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->get_Message(&message)) || FAILED(args->GetDeferral(&deferral))) return;
    std::wstring text = message ? message : L"";
    ::CoTaskMemFree(message);
    ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> held(args);
    post([this, held, deferral, kind, text = std::move(text)] {
        // The first line is the question; what follows it explains.
        std::wstring question = text.substr(0, text.find(L'\n'));
        std::wstring detail =
            text.find(L'\n') == std::wstring::npos ? L"" : text.substr(text.find(L'\n') + 1);
        constexpr int kConfirmButton = 100;
        TASKDIALOG_BUTTON confirm_buttons[] = {{IDCANCEL, L"Annulla"},
                                               {kConfirmButton, L"Conferma"}};
        TASKDIALOG_BUTTON alert_buttons[] = {{IDOK, L"OK"}};
        TASKDIALOGCONFIG dialog{};
        dialog.cbSize = sizeof(dialog);
        dialog.hwndParent = m_window;
        dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        dialog.pszWindowTitle = L"Tandrel";
        dialog.pszMainInstruction = question.c_str();
        dialog.pszContent = detail.empty() ? nullptr : detail.c_str();
        bool confirming = kind == kConfirm;
        dialog.pButtons = confirming ? confirm_buttons : alert_buttons;
        dialog.cButtons = confirming ? 2 : 1;
        dialog.nDefaultButton = confirming ? IDCANCEL : IDOK;
        int pressed = IDCANCEL;
        if (SUCCEEDED(::TaskDialogIndirect(&dialog, &pressed, nullptr, nullptr)) &&
            (pressed == kConfirmButton || !confirming)) {
            held->Accept();
        }
        deferral->Complete();
    });
}

}  // namespace BraskLauncher::shell::webview2
