// The page's files and the catalogue's pictures, served to the view under the page's own origin:
// every request the view makes there comes to the window (WebResourceRequested).

#include "shell/PageFiles.h"
#include "shell/windows/WebView2Window.h"

// After the program's own headers, which bring in the network headers Windows wants first.
#include <shlwapi.h>

namespace BraskLauncher::shell::webview2 {

using platform::win::widen;

ComPtr<ICoreWebView2WebResourceResponse> WebView2Window::response(
    int status, std::string_view bytes, std::string_view mime_type) const {
    if (!m_environment) return {};  // the view is being made again
    ComPtr<IStream> content;
    content.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                       static_cast<UINT>(bytes.size())));
    std::string headers;
    if (status == 200) {
        headers = "Content-Type: " + std::string(mime_type) +
                  "\r\nContent-Security-Policy: " + std::string(page::kContentSecurityPolicy) +
                  "\r\nX-Content-Type-Options: nosniff";
    }
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    m_environment->CreateWebResourceResponse(content.Get(), status,
                                             status == 200 ? L"OK" : L"Not Found",
                                             widen(headers).c_str(), &answer);
    return answer;
}

void WebView2Window::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&uri))) return;
    std::string address = take_text(uri);
    if (!is_own_address(address)) return;
    std::string_view path = std::string_view(address).substr(kOrigin.size());
    if (path.starts_with(page::kPicturePath)) {
        if (auto source = page::picture_source(address, kOrigin)) {
            return serve_picture(std::move(*source), args);
        }
    }
    path = path.substr(0, path.find_first_of("?#"));
    auto file = page::find_page_file(path);
    auto answer = file ? response(200, file->bytes, file->mime_type) : response(404, {}, {});
    if (answer) args->put_Response(answer.Get());
}

// A catalogue picture, downloaded and checked by the launcher; answered when it is known.
void WebView2Window::serve_picture(std::string source,
                                   ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args) {
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(&deferral))) return;
    m_pictures.load(*m_state, std::move(source),
                    [this, args, deferral](Result<service::picture::Picture> picture) {
                        post([this, args, deferral, picture = std::move(picture)] {
                            auto answer = picture
                                              ? response(200, picture->bytes, picture->mime_type)
                                              : response(404, {}, {});
                            if (answer) args->put_Response(answer.Get());
                            deferral->Complete();
                        });
                    });
}

}  // namespace BraskLauncher::shell::webview2
