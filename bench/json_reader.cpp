// bench_json READER FILES: builds the text of a manifest whose fileMap lists FILES files, then
// reads it once with READER ("launcher": the launcher's manifest reader, or "plain":
// nlohmann::json::parse of the same text) and prints the seconds the reading took.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "api/Manifest.h"
#include "core/StrictJson.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_json launcher|plain FILES\n");
        return 2;
    }
    const std::string reader = argv[1];
    const long files = std::atol(argv[2]);
    std::string text =
        R"({"version":"1.0","executable":"bin/run.sh","hashAlgorithm":"xxh64","chunks":[)";
    const long packages = files / 1000 + 1;
    for (long p = 0; p < packages; ++p) {
        text += (p ? "," : "") + std::string(R"({"name":"pack-)") + std::to_string(p) +
                R"(.zip","hash":"0123456789abcdef","size":67108864})";
    }
    text += R"(],"fileMap":{)";
    for (long f = 0; f < files; ++f) {
        text += (f ? "," : "") + std::string(R"("data/folder)") + std::to_string(f / 1000) +
                "/file" + std::to_string(f) + R"(.bin":"pack-)" + std::to_string(f / 1000) +
                R"(.zip")";
    }
    text += "}}";

    auto start = std::chrono::steady_clock::now();
    size_t read = 0;
    if (reader == "strict") {  // the strict JSON reader alone, without the manifest's fields
        auto document = BraskLauncher::json::parse_strict(text, BraskLauncher::json::Bom::SkipOne,
                                                          {.data_maps = {"fileMap"}});
        if (!document) return 1;
        read = (*document)["fileMap"].size();
    } else if (reader == "launcher") {
        auto manifest = BraskLauncher::parse_manifest(text);
        if (!manifest) return 1;
        read = manifest->file_map.size();
    } else {
        auto document = nlohmann::json::parse(text);
        read = document["fileMap"].size();
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (read != static_cast<size_t>(files)) return 1;
    std::printf("%.6f\n", seconds);
    return 0;
}
