// bench_json READER FILES: builds the text of a manifest whose fileMap lists FILES files, then
// reads it once with READER and prints the seconds the reading took. READER: "launcher" (the
// manifest as an install reads it), "status" (as a status check reads it), "strict" (the strict
// JSON reader alone), "plain" (nlohmann::json::parse of the same text), "none" (no reading: the
// memory every process starts with).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/StrictJson.h"
#include "service/Manifest.h"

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
    namespace json = BraskLauncher::json;
    if (reader == "strict") {  // the strict JSON reader alone, keeping the file map
        const json::Shape map{json::Shape::Kind::DataMap};
        const json::Shape document_shape{json::Shape::Kind::Record, {{"fileMap", &map}}};
        auto document = json::parse_strict(text, json::Bom::SkipOne, {.shape = &document_shape});
        if (!document) return 1;
        read = (*document)["fileMap"].size();
    } else if (reader == "launcher") {  // what an install reads
        auto manifest = BraskLauncher::parse_manifest(text);
        if (!manifest) return 1;
        read = manifest->files.size();
    } else if (reader == "status") {  // what a status check reads: the packages only
        auto manifest = BraskLauncher::parse_manifest(text, BraskLauncher::ManifestParts::Summary);
        if (!manifest || !manifest->files.empty() || manifest->packages.size() != size_t(packages))
            return 1;
        read = static_cast<size_t>(files);
    } else if (reader == "none") {  // the text alone: what every reader's process starts with
        read = static_cast<size_t>(files);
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
