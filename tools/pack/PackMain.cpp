// tandrel-pack: turns a folder of game files into a published game (packages, manifest and the
// game's entry in the catalogue) under the reference service's published folder.

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>

#include "Pack.h"

using namespace BraskLauncher;

namespace {

constexpr const char* kUsage =
    "Uso: tandrel-pack publish --www CARTELLA --base-url URL --id ID --name NOME --version V\n"
    "                          --executable PERCORSO [--arg A ...] [--hash xxh64|sha256]\n"
    "                          [--package-size MiB] [--description TESTO] [--cover FILE] [--icon FILE]\n"
    "                          [--tag T ...] [--status S] CARTELLA-SORGENTE\n"
    "    tandrel-pack launcher --www CARTELLA --version V --base-url URL [--changelog RIGA ...]\n"
    "                          CARTELLA-BUILD\n";

int publish_launcher(int argc, char** argv);

int refuse(const std::string& message) {
    std::cerr << "tandrel-pack: " << message << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Entry times in the packages are stored as local time: fix the zone so that every machine
    // writes the same bytes.
    ::setenv("TZ", "UTC", 1);
    ::tzset();

    if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "launcher") return publish_launcher(argc, argv);
    if (argc < 2 || std::string(argv[1]) != "publish") {
        std::cerr << kUsage;
        return 2;
    }
    pack::PublishOptions o;
    std::map<std::string, std::string*> texts = {
        {"--base-url", &o.base_url}, {"--id", &o.id},       {"--name", &o.name},
        {"--version", &o.version},   {"--executable", &o.executable}, {"--hash", &o.hash},
        {"--description", &o.description}, {"--status", &o.status},
    };
    std::vector<std::string> positional;
    bool have_www = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (!arg.starts_with("--")) {
            positional.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) return refuse("manca il valore di " + arg);
        std::string value = argv[++i];
        if (auto it = texts.find(arg); it != texts.end()) {
            *it->second = value;
        } else if (arg == "--www") {
            o.www = value;
            have_www = true;
        } else if (arg == "--arg") {
            o.launch_args.push_back(value);
        } else if (arg == "--tag") {
            o.tags.push_back(value);
        } else if (arg == "--cover") {
            o.cover = value;
        } else if (arg == "--icon") {
            o.icon = value;
        } else if (arg == "--package-size") {
            char* end = nullptr;
            unsigned long long mib = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || mib == 0 || mib > (1ull << 20)) {
                return refuse("--package-size vuole un numero di MiB");
            }
            o.package_size = mib << 20;
        } else {
            return refuse("opzione sconosciuta: " + arg);
        }
    }
    if (positional.size() != 1) return refuse("serve una sola cartella sorgente");
    o.source = positional[0];
    for (auto [name, value] : {std::pair{"--www", have_www ? std::string("x") : std::string()},
                               std::pair{"--base-url", o.base_url}, std::pair{"--id", o.id},
                               std::pair{"--name", o.name}, std::pair{"--version", o.version},
                               std::pair{"--executable", o.executable}}) {
        if (value.empty()) return refuse(std::string("manca ") + name);
    }

    if (auto checked = pack::check_options(o); !checked) return refuse(checked.error().message);
    auto files = pack::scan_source(o.source);
    if (!files) return refuse(files.error().message);

    const bool terminal = ::isatty(STDERR_FILENO);
    auto progress = [&](size_t done, size_t total, const std::string& name) {
        if (terminal) {
            std::cerr << "\rPacchetti " << done << "/" << total << "  " << name << std::flush;
            if (done == total) std::cerr << "\n";
        } else if (total >= 4) {
            std::cerr << "Pacchetto " << done << "/" << total << ": " << name << "\n";
        }
    };
    if (auto published = pack::publish(o, *files, progress); !published) {
        std::cerr << "tandrel-pack: " << published.error() << "\n";
        return 1;
    }
    std::cout << "Pubblicato " << o.id << " " << o.version << " (" << files->size() << " file)\n";
    return 0;
}

namespace {

int publish_launcher(int argc, char** argv) {
    pack::LauncherOptions o;
    std::vector<std::string> positional;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (!arg.starts_with("--")) {
            positional.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) return refuse("manca il valore di " + arg);
        std::string value = argv[++i];
        if (arg == "--www") {
            o.www = value;
        } else if (arg == "--version") {
            o.version = value;
        } else if (arg == "--base-url") {
            o.base_url = value;
        } else if (arg == "--changelog") {
            o.changelog.push_back(value);
        } else {
            return refuse("opzione sconosciuta: " + arg);
        }
    }
    if (positional.size() != 1) return refuse("serve una sola cartella con la build del launcher");
    if (o.www.empty()) return refuse("manca --www");
    o.build = positional[0];
    if (auto checked = pack::check_launcher_options(o); !checked) return refuse(checked.error().message);
    auto files = pack::scan_source(o.build);
    if (!files) return refuse(files.error().message);
    if (files->empty()) return refuse("la cartella della build e vuota");
    if (auto published = pack::publish_launcher(o, *files); !published) {
        std::cerr << "tandrel-pack: " << published.error() << "\n";
        return 1;
    }
    std::cout << "Pubblicato il launcher " << o.version << "\n";
    return 0;
}

}  // namespace
