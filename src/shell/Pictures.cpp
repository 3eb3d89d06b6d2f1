/*
 * Turns a page's picture address into the catalogue address it carries, and serves that picture
 * from a byte-bounded memory cache or by a download on the runtime. load() asks the cache first;
 * on a miss, the spawned task's completion stores a successful result and then calls `done`. Those
 * completions share ownership of the cache, so it outlives the store while a download is pending.
 * One mutex guards the entries together with their byte total.
 */
#include "shell/Pictures.h"

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "net/Url.h"

namespace BraskLauncher::shell::page {

std::optional<std::string> picture_source(std::string_view page_address, std::string_view origin) {
    constexpr std::string_view kPath = "/picture?src=";
    if (!page_address.starts_with(origin) ||
        !page_address.substr(origin.size()).starts_with(kPath)) {
        return std::nullopt;
    }
    std::string_view encoded = page_address.substr(origin.size() + kPath.size());
    // A further parameter or a fragment rejects the whole address: "/picture?src=a&x=1" gives
    // nothing, so an ampersand inside the source must arrive as %26.
    if (encoded.empty() || encoded.find_first_of("&#") != std::string_view::npos) {
        return std::nullopt;
    }
    return net::url::percent_decode(encoded);
}

// The pictures shown last, oldest first, within a byte budget.
struct PictureStore::Cache {
    struct Entry {
        std::string source;
        service::picture::Picture picture;
    };

    std::mutex mutex;
    std::deque<Entry> entries;
    size_t bytes = 0;
    size_t max_bytes;

    std::optional<service::picture::Picture> find(const std::string& source) {
        std::lock_guard lock(mutex);
        for (const Entry& e : entries) {
            if (e.source == source) return e.picture;
        }
        return std::nullopt;
    }

    void keep(std::string source, const service::picture::Picture& picture) {
        // A picture larger than the whole budget would push out every entry, itself included.
        if (picture.bytes.size() > max_bytes) return;
        std::lock_guard lock(mutex);
        for (const Entry& e : entries) {
            // Two loads of one source can both miss and both download; the second result is
            // dropped so that its bytes are not held and counted twice.
            if (e.source == source) return;
        }
        bytes += picture.bytes.size();
        entries.push_back({std::move(source), picture});
        // With a budget of 8, entries of 5 and 3 plus a new one of 4 make 12; dropping the 5
        // leaves 7 and ends the loop.
        while (bytes > max_bytes) {
            bytes -= entries.front().picture.bytes.size();
            entries.pop_front();
        }
    }
};

PictureStore::PictureStore(size_t max_cached_bytes) : m_cache(std::make_shared<Cache>()) {
    m_cache->max_bytes = max_cached_bytes;
}

void PictureStore::load(app::AppState& state, std::string source, Done done) {
    if (auto kept = m_cache->find(source)) {
        done(std::move(*kept));
        return;
    }
    auto task = service::picture::fetch(state.client, source);
    state.runtime.spawn(
        std::move(task),
        [cache = m_cache, source = std::move(source), done = std::move(done)](
            const std::exception_ptr& error, Result<service::picture::Picture> result) mutable {
            if (error) {
                done(fail(std::string(service::picture::kRefused)));
                return;
            }
            if (result) cache->keep(std::move(source), *result);
            done(std::move(result));
        });
}

}  // namespace BraskLauncher::shell::page
