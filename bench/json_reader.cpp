// bench_json READER FILES: builds the texts of a manifest whose fileMap lists FILES files and of
// the install record `install.json` of such a game, then reads one of them once with READER and
// prints the seconds the reading took. READER: "launcher" (the manifest as an install reads it),
// "status" (as a status check reads it), "strict" (the strict JSON reader alone), "plain"
// (nlohmann::json::parse of the manifest), "record" (the record as an install reads it),
// "record_status" (as a status check reads it), "none" (no reading: the memory every process
// starts with, both texts built).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/StrictJson.h"
#include "games/InstallRecord.h"
#include "service/Manifest.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_json READER FILES\n");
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
    // The record in the layout the launcher writes it.
    std::string record =
        "{\n  \"version\": \"1.0\",\n  \"executable\": \"bin/run.sh\",\n"
        "  \"launch_args\": [],\n  \"chunks\": {";
    for (long p = 0; p < packages; ++p) {
        record += (p ? ",\n    \"pack-" : "\n    \"pack-") + std::to_string(p) +
                  ".zip\": \"0123456789abcdef\"";
    }
    record += "\n  },\n  \"files\": [";
    for (long f = 0; f < files; ++f) {
        record += (f ? ",\n    \"data/folder" : "\n    \"data/folder") + std::to_string(f / 1000) +
                  "/file" + std::to_string(f) + ".bin\"";
    }
    record += "\n  ]\n}";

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
        auto manifest = BraskLauncher::service::parse_manifest(text);
        if (!manifest) return 1;
        read = manifest->files.size();
    } else if (reader == "status") {  // what a status check reads: the packages only
        auto manifest = BraskLauncher::service::parse_manifest(
            text, BraskLauncher::service::ManifestParts::Summary);
        if (!manifest || !manifest->files.empty() || manifest->packages.size() != size_t(packages))
            return 1;
        read = static_cast<size_t>(files);
    } else if (reader == "record") {  // what an install reads of the previous install
        auto installed = BraskLauncher::games::parse_install_record(record);
        if (!installed) return 1;
        read = installed->files.size();
    } else if (reader == "record_status") {  // what a status check reads of it
        auto installed = BraskLauncher::games::parse_install_record(
            record, BraskLauncher::games::RecordParts::Summary);
        if (!installed || !installed->files.empty() ||
            installed->packages.size() != size_t(packages))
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
