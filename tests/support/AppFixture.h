#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "app/AppState.h"
#include "app/CommandTable.h"
#include "net/HttpClient.h"
#include "platform/Folder.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace BraskLauncher::test {

// An application state in a private home: settings and install folders under a temporary folder.
class AppFixture : public ::testing::Test {
  protected:
    AppFixture()
        : config_env("XDG_CONFIG_HOME", (home.path() / "config").string()),
          data_env("XDG_DATA_HOME", (home.path() / "data").string()) {
#ifdef _WIN32
        // Windows' known folders cannot be moved for one process: the tests use the user's own
        // (in the test's wine prefix), emptied before each test.
        // By handle, as the launcher removes folders: read-only entries go too (the standard
        // library's walk stops at them there and leaves the rest for the next test).
        (void)platform::remove_tree(settings_path().parent_path());
        (void)platform::remove_tree(platform::data_dir().value_or(".") / "Tandrel");
#endif
    }

    void SetUp() override {
        make_state(app::load_settings());
    }
    void TearDown() override {
        runtime.stop();
        client.shutdown();
    }

    void make_state(app::Settings settings) {
        state = std::make_unique<app::AppState>(client, test::publisher_at(service_url),
                                                std::move(settings), runtime, host);
    }
    // Points the state at another service, as if the launcher had been started for it.
    void point_at(std::string url) {
        service_url = std::move(url);
        state->publisher =
            std::make_shared<const service::Publisher>(test::publisher_at(service_url));
    }

    // Calls a command through the same path as the bridge and waits for its answer.
    Result<Json> call(std::string_view name, Json args = nullptr) {
        std::promise<Result<Json>> answer;
        app::call_command(*state, name, std::move(args),
                          [&](Result<Json> r) { answer.set_value(std::move(r)); });
        return answer.get_future().get();
    }

    std::filesystem::path settings_path() const {
#ifdef _WIN32
        return platform::config_dir().value_or(".") / "Tandrel" / "settings.json";
#else
        return home.path() / "config" / "Tandrel" / "settings.json";
#endif
    }

    // The local application data folder the launcher uses, and its default games folder.
    std::filesystem::path data_home() const {
#ifdef _WIN32
        return platform::data_dir().value_or(".");
#else
        return home.path() / "data";
#endif
    }
    std::filesystem::path games_dir() const {
        return data_home() / "Tandrel" / "Games";
    }

    TempDir home;
    // Where the service is: nothing answers there unless a fixture says otherwise.
    std::string service_url = "http://127.0.0.1:9";
    ScopedEnv config_env;
    ScopedEnv data_env;
    Runtime runtime;
    RecordingHost host;
    net::http::Client client = *net::http::Client::create();
    std::unique_ptr<app::AppState> state;
};

}  // namespace BraskLauncher::test
