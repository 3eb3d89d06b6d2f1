#pragma once

// The window's side of WebView2's callbacks: COM objects that run a function when the runtime
// calls their Invoke. Reference counted as COM asks; the runtime may keep them past the call.

#include <atomic>
#include <functional>
#include <utility>

#include "shell/windows/WebView2Api.h"

namespace BraskLauncher::shell::webview2 {

template <typename Interface>
class ComCallback : public Interface {
  public:
    explicit ComCallback(const IID& iid) : m_iid(iid) {}
    virtual ~ComCallback() = default;
    ComCallback(const ComCallback&) = delete;
    ComCallback& operator=(const ComCallback&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, m_iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

  private:
    IID m_iid;
    std::atomic<ULONG> m_references{1};
};

// An event handler: Invoke(sender, args).
template <typename Sender, typename Args>
class EventCallback final : public ComCallback<EventHandler<Sender, Args>> {
  public:
    using Function = std::function<void(Sender*, Args*)>;
    EventCallback(const IID& iid, Function fn)
        : ComCallback<EventHandler<Sender, Args>>(iid), m_fn(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Sender* sender, Args* args) override {
        m_fn(sender, args);
        return S_OK;
    }

  private:
    Function m_fn;
};

// A completion handler: Invoke(error, result).
template <typename Result>
class CompletionCallback final : public ComCallback<CompletedHandler<Result>> {
  public:
    using Function = std::function<void(HRESULT, Result*)>;
    CompletionCallback(const IID& iid, Function fn)
        : ComCallback<CompletedHandler<Result>>(iid), m_fn(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, Result* result) override {
        m_fn(error, result);
        return S_OK;
    }

  private:
    Function m_fn;
};

}  // namespace BraskLauncher::shell::webview2
