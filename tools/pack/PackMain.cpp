// tandrel-pack: turns a folder of game files into a published game (packages, manifest and the
// game's entry in the catalogue), or a launcher build into a launcher update, under the reference
// service's published folder.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "Pack.h"
#include "Signing.h"
#include "core/ProgressLine.h"
#include "core/Text.h"
#include "platform/Arguments.h"
#include "platform/Files.h"
#include "platform/Terminal.h"
#include "platform/TimeZone.h"

using namespace BraskLauncher;

namespace {

// Printed on stdout for --help and on stderr for an unknown command. The option names here are
// plain text, unconnected to the setter maps, so a new option has to be added in both places.
constexpr const char* kUsage =
    "Uso: tandrel-pack publish --www CARTELLA --base-url URL --id ID --name NOME --version V\n"
    "                          --executable PERCORSO [--arg A ...] [--hash xxh64|sha256]\n"
    "                          [--package-size MiB] [--description TESTO] [--cover FILE] [--icon "
    "FILE]\n"
    "                          [--tag T ...] [--status S]\n"
    "                          [--sign CHIAVE [--expires-days N] [--previous-key PUB]]\n"
    "                          CARTELLA-SORGENTE\n"
    "    tandrel-pack launcher --www CARTELLA --version V --base-url URL [--changelog RIGA ...]\n"
    "                          [--sign CHIAVE [--expires-days N] [--previous-key PUB]]\n"
    "                          CARTELLA-BUILD\n"
    "    tandrel-pack keygen --out CARTELLA\n"
    "\n"
    "Con --sign ogni documento pubblicato riceve accanto la sua firma (.sig) con la chiave del\n"
    "publisher (creata da keygen), valida per N giorni (365 se non detto); i digest sono "
    "SHA-256.\n"
    "La versione di ogni firma segue quella della firma che sostituisce, che deve essere fatta\n"
    "con la stessa chiave; quando si cambia chiave, --previous-key indica il file .pub di quella\n"
    "sostituita.\n";

// Returns the exit status for refused input, so callers can write `return refuse(...)`; a failure
// while publishing prints its own message and gives 1 instead.
int refuse(const std::string& message) {
    std::cerr << "tandrel-pack: " << message << "\n";
    return 2;
}

// What an option does with its value; an error text refuses the value.
using Setter = std::function<std::optional<std::string>(const std::string&)>;

// The setter keeps a reference to the field, so the options object must outlive the map that holds
// it. A repeated option overwrites the earlier value, unlike those built with each().
Setter text(std::string& field) {
    return [&field](const std::string& v) -> std::optional<std::string> {
        field = v;
        return std::nullopt;
    };
}

Setter path(std::filesystem::path& field) {
    return [&field](const std::string& v) -> std::optional<std::string> {
        field = text::to_path(v);
        return std::nullopt;
    };
}

// --sign KEYFILE: the publisher's secret key, read at once.
Setter signing_key(std::optional<service::signing::SecretKey>& field) {
    return [&field](const std::string& v) -> std::optional<std::string> {
        // The key file is opened while the arguments are parsed, so an unreadable or malformed key
        // ends the command before the source folder is scanned.
        auto key = pack::read_key(text::to_path(v));
        if (!key) return key.error().message;
        field = std::move(*key);
        return std::nullopt;
    };
}

// --previous-key PUBFILE: the public key being replaced.
Setter public_key(std::optional<service::signing::PublicKey>& field) {
    return [&field](const std::string& v) -> std::optional<std::string> {
        // In `text::to_path` the name before `::` is looked up among namespaces and types, so it
        // still finds the namespace although a local variable called `text` is being declared
        // here.
        auto text = platform::read_file(text::to_path(v), 4096);
        if (!text) return "chiave non leggibile: " + v;
        auto key = service::signing::parse_public_key(*text);
        if (!key) return "non e una chiave pubblica di Tandrel: " + v;
        field = std::move(*key);
        return std::nullopt;
    };
}

Setter days(int& field) {
    return [&field](const std::string& v) -> std::optional<std::string> {
        char* end = nullptr;
        long value = std::strtol(v.c_str(), &end, 10);
        // strtol stops at the first character it can't use, so "30d" leaves `end` on the d and is
        // refused. An empty string leaves `end` on the terminator and would pass as 0, hence the
        // separate test. A number too big for long is clamped to its limit, which the 36500 bound
        // rejects.
        if (v.empty() || *end != '\0' || value < 0 || value > 36500) {
            return "--expires-days vuole un numero di giorni da 0 a 36500";
        }
        field = static_cast<int>(value);
        return std::nullopt;
    };
}

Setter each(std::vector<std::string>& list) {
    return [&list](const std::string& v) -> std::optional<std::string> {
        // Appends, so --arg, --tag and --changelog can be repeated and keep their command-line
        // order.
        list.push_back(v);
        return std::nullopt;
    };
}

// Reads "--option value" pairs and the one folder argument of a subcommand. Options named in
// `required` must be given. Gives the refusal text, if any.
std::optional<std::string> parse(const std::vector<std::string>& args,
                                 const std::map<std::string, Setter>& options,
                                 std::initializer_list<const char*> required,
                                 std::filesystem::path& folder) {
    std::vector<std::string> positional;
    std::map<std::string, bool> seen;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--")) {
            positional.push_back(arg);
            continue;
        }
        auto it = options.find(arg);
        if (it == options.end()) return "opzione sconosciuta: " + arg;
        if (i + 1 >= args.size()) return "manca il valore di " + arg;
        // The next argument is taken as the value whatever it looks like, so `--arg --windowed`
        // stores "--windowed"; the increment makes the loop skip it. Setters write straight into
        // the caller's options, so after a refusal these may be partly filled and must be dropped.
        if (auto refused = it->second(args[++i])) return refused;
        seen[arg] = true;
    }
    // No folder or two folders are refused: an unquoted path containing a space arrives as two
    // words and stops here.
    if (positional.size() != 1) return std::string("serve una sola cartella da pubblicare");
    folder = text::to_path(positional[0]);
    for (const char* name : required) {
        // Tests that the option was given, not that its value has content: `--id ""` passes this
        // point. Looking up an absent name inserts false, which reads as not given.
        if (!seen[name]) return std::string("manca ") + name;
    }
    return std::nullopt;
}

// The options of publish; `hash_given` tells whether --hash was among them.
std::map<std::string, Setter> game_options(pack::PublishOptions& o, bool& hash_given) {
    // The setters hold references into `o` and to `hash_given`; both must stay alive and in place
    // while the map is used.
    return {
        {"--www", path(o.www)},
        {"--base-url", text(o.base_url)},
        {"--id", text(o.id)},
        {"--name", text(o.name)},
        {"--version", text(o.version)},
        {"--executable", text(o.executable)},
        {"--hash",
         [&o, &hash_given](const std::string& v) -> std::optional<std::string> {
             o.hash = v;
             // Recorded apart from the value because an explicit "--hash xxh64" can't be told from
             // the default by looking at `o.hash`.
             hash_given = true;
             return std::nullopt;
         }},
        {"--sign", signing_key(o.signing_key)},
        {"--previous-key", public_key(o.previous_key)},
        {"--expires-days", days(o.expires_days)},
        {"--description", text(o.description)},
        {"--status", text(o.status)},
        {"--cover", path(o.cover)},
        {"--icon", path(o.icon)},
        {"--arg", each(o.launch_args)},
        {"--tag", each(o.tags)},
        {"--package-size",
         [&o](const std::string& v) -> std::optional<std::string> {
             char* end = nullptr;
             unsigned long long mib = std::strtoull(v.c_str(), &end, 10);
             // The upper bound is 2^20 MiB, so the shift by 20 below yields at most 2^40 bytes and
             // can't overflow. "64" becomes 67108864 bytes, the same as the default; "-1" wraps to
             // the largest value and is refused by the bound.
             if (v.empty() || *end != '\0' || mib == 0 || mib > (1ull << 20)) {
                 return "--package-size vuole un numero di MiB";
             }
             o.package_size = mib << 20;
             return std::nullopt;
         }},
    };
}

// On a terminal one line redrawn in place; in a script a line per package of a large game.
class PublishProgress {
  public:
    explicit PublishProgress(std::string label)
        : m_label(std::move(label)),
          m_terminal(platform::stderr_is_terminal()),
          m_line(std::cerr, m_terminal ? platform::terminal_columns() : 80),
          m_start(std::chrono::steady_clock::now()) {}

    void show(const pack::PackProgress& p) {
        if (!m_terminal) {
            // With three packages or fewer nothing is printed in a script.
            if (p.packages >= 4) {
                std::cerr << "Pacchetto " << p.packages_done << "/" << p.packages << ": "
                          << p.package << "\n";
            }
            return;
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        std::string message = "pacchetto " + std::to_string(p.packages_done) + "/" +
                              std::to_string(p.packages) + " " + p.package;
        // The speed is the average since construction, not the current one: 52428800 bytes after 5
        // seconds give 10.0. A game with no bytes shows 100 percent, which avoids dividing by
        // zero.
        m_line.draw(progress_text(
            {.label = m_label,
             .percent = p.bytes == 0 ? 100.0
                                     : 100.0 * static_cast<double>(p.bytes_done) /
                                           static_cast<double>(p.bytes),
             .done_bytes = p.bytes_done,
             .total_bytes = p.bytes,
             .mbps = seconds > 0 ? static_cast<double>(p.bytes_done) / seconds / 1048576.0 : 0.0,
             .message = message}));
    }

    void end() { m_line.end(); }

  private:
    const std::string m_label;
    // Must stay declared before m_line: members are initialised in declaration order, and m_line's
    // column count is chosen from this flag.
    const bool m_terminal;
    ProgressLine m_line;
    const std::chrono::steady_clock::time_point m_start;
};

// Arguments, options and folder are checked in that order, each step returning 2 on refusal; a
// failure reported by pack::publish returns 1.
int publish_game(const std::vector<std::string>& args) {
    pack::PublishOptions o;
    bool hash_given = false;
    if (auto refused = parse(args, game_options(o, hash_given),
                             {"--www", "--base-url", "--id", "--name", "--version", "--executable"},
                             o.source)) {
        return refuse(*refused);
    }
    // Signed publications bind their packages with SHA-256 unless told otherwise (and refused
    // then, before anything is written).
    if (o.signing_key && !hash_given) o.hash = "sha256";
    if (auto checked = pack::check_options(o); !checked) return refuse(checked.error().message);
    auto files = pack::scan_source(o.source);
    if (!files) return refuse(files.error().message);

    // Created after the scan, so the speed it shows doesn't count the time spent listing files.
    PublishProgress progress(o.id);
    auto published =
        pack::publish(o, *files, [&progress](const pack::PackProgress& p) { progress.show(p); });
    // Ends the progress line on both outcomes, before the error or the success text is printed.
    progress.end();
    if (!published) {
        std::cerr << "tandrel-pack: " << published.error() << "\n";
        return 1;
    }
    std::cout << "Pubblicato " << o.id << " " << o.version << " (" << files->size() << " file)\n";
    return 0;
}

// Follows the same steps as publish_game, without progress output and without a --hash or
// --package-size option. The folder argument lands in `o.build`.
int publish_launcher(const std::vector<std::string>& args) {
    pack::LauncherOptions o;
    std::map<std::string, Setter> options = {
        {"--www", path(o.www)},
        {"--version", text(o.version)},
        {"--base-url", text(o.base_url)},
        {"--changelog", each(o.changelog)},
        {"--sign", signing_key(o.signing_key)},
        {"--previous-key", public_key(o.previous_key)},
        {"--expires-days", days(o.expires_days)},
    };
    if (auto refused = parse(args, options, {"--www", "--version", "--base-url"}, o.build))
        return refuse(*refused);
    if (auto checked = pack::check_launcher_options(o); !checked)
        return refuse(checked.error().message);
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

int make_key(const std::vector<std::string>& args) {
    // The count must be exactly four: program, keygen, --out and the folder. keygen doesn't go
    // through parse(), so extra words are refused here.
    if (args.size() != 4 || args[2] != "--out") return refuse("keygen vuole --out CARTELLA");
    auto key = pack::make_key(text::to_path(args[3]));
    if (!key) return refuse(key.error().message);
    std::cout << service::signing::format_public_key(*key) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Entry times in the packages are stored as local time: fix the zone so that every machine
    // writes the same bytes.
    platform::use_utc_as_local_time();
    const platform::Utf8Console console;

    const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
    // Without arguments the command is empty, matches no branch below and ends at the usage text.
    std::string command = args.size() >= 2 ? args[1] : "";
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    try {
        if (command == "publish") return publish_game(args);
        if (command == "launcher") return publish_launcher(args);
        if (command == "keygen") return make_key(args);
    } catch (const std::exception& e) {
        // Every failure is a message and exit status 1, never an abort.
        std::cerr << "tandrel-pack: " << e.what() << std::endl;
        return 1;
    }
    // Reached for an empty or unknown command: the same text as --help, but on stderr and with
    // status 2, so a script sees an error.
    std::cerr << kUsage;
    return 2;
}
