/*
 * Reads, checks, fetches and writes a game's manifest. parse_manifest has the JSON parser hand the
 * entries of the fileMap and files maps one at a time to two readers, then builds the Manifest
 * from the rest: the packages first, then the sorted file list that refers to them, then the
 * descriptions looked up in that list. fetch_manifest runs this parse and validate_manifest inside
 * the callback it gives to fetch_published, and check_signed too when the publisher signs.
 * manifest_json and file_description write the same keys and description text that the reader
 * takes in.
 */
#include "service/Manifest.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "core/Diagnostics.h"
#include "core/Messages.h"
#include "platform/Digest.h"
#include "service/GameNames.h"
#include "service/PublishedDocument.h"

namespace BraskLauncher::service {
namespace {

// The manifest's keys, for its reader and its writer alike.
constexpr const char* kVersion = "version";
constexpr const char* kExecutable = "executable";
constexpr const char* kLaunchArgs = "launchArgs";
constexpr const char* kHashAlgorithm = "hashAlgorithm";
// The document calls the packages "chunks". With another key here, a manifest using this one would
// yield no packages, which validate_manifest refuses.
constexpr const char* kPackages = "chunks";
constexpr const char* kFileMap = "fileMap";
constexpr const char* kFiles = "files";
constexpr const char* kName = "name";
constexpr const char* kHash = "hash";
constexpr const char* kSize = "size";

using json::NullIs;

constexpr std::string_view kManifestInvalid = "Il manifest del gioco non e valido.";
constexpr std::string_view kManifestOtherVersion =
    "Il manifest del gioco non e della versione {} indicata nell'elenco dei giochi.";
constexpr std::chrono::milliseconds kManifestTimeout{20'000};
// Room for a manifest listing 2,000,000 files.
constexpr uint64_t kManifestLimit = 512ull << 20;

// A missing field becomes an empty text or zero. The reader is asked for errors once, after the
// three reads, and nullopt makes parse_manifest refuse the whole manifest.
std::optional<Package> read_package(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    json::ObjectReader r(value);
    Package package;
    package.name = r.text(kName, NullIs::Absent).value_or("");
    package.hash = r.text(kHash, NullIs::Absent).value_or("");
    package.size = r.uint64(kSize, NullIs::Absent).value_or(0);
    if (!r.ok()) return std::nullopt;
    return package;
}

using Kind = json::Shape::Kind;
const json::Shape kPackageShape{Kind::Record,
                                {{kName, nullptr}, {kHash, nullptr}, {kSize, nullptr}}};
const json::Shape kPackagesShape{Kind::List, {}, &kPackageShape};
const json::Shape kFileMapShape{Kind::DataMap};
// parse_manifest tells this map from the fileMap by the address of this very object, so the
// manifest's shape must point at it and not at a copy.
const json::Shape kFilesShape{Kind::DataMap, {}, nullptr, true};
const json::Shape kManifestShape{Kind::Record,
                                 {{kVersion, nullptr},
                                  {kExecutable, nullptr},
                                  {kLaunchArgs, nullptr},
                                  {kHashAlgorithm, nullptr},
                                  {kPackages, &kPackagesShape},
                                  {kFileMap, &kFileMapShape},
                                  {kFiles, &kFilesShape}}};

// "<size>:<64 hex digits>"; nullopt for anything else.
std::optional<std::pair<uint64_t, std::string>> read_description(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    const size_t colon = text.find(':');
    // At most 19 digits before the colon: the largest such size, 9999999999999999999, is below
    // 2^64, so the sum below cannot wrap. The 65 is the colon plus 64 hexadecimal digits: for size
    // 1234 the colon is at 4 and the text is 69 long.
    if (colon == 0 || colon == std::string::npos || colon > 19 || text.size() != colon + 65)
        return std::nullopt;
    uint64_t size = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        size = size * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    std::string hex = text.substr(colon + 1);
    for (char& c : hex) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::pair{size, std::move(hex)};
}

// The files' descriptions as they stream by; applied to the fileMap's files once both are read.
struct DescriptionReader {
    ManifestParts parts;
    bool usable = true;
    std::vector<std::pair<std::string, std::pair<uint64_t, std::string>>> entries;

    void add(std::string&& path, const Json& value) {
        // A summary keeps no file list to attach descriptions to. After one bad entry the rest are
        // ignored, so a partly readable map is never applied.
        if (parts == ManifestParts::Summary || !usable) return;
        auto description = read_description(value);
        if (!description) {
            usable = false;  // not as the packing tool writes it: skipped as a whole
            entries = {};
            return;
        }
        entries.emplace_back(std::move(path), std::move(*description));
    }

    // True when every file of the manifest is described.
    bool apply(Manifest& m) {
        // The search below is binary, so m.files must already be sorted by FileMapReader::finish.
        // A manifest without descriptions ends here.
        if (!usable || entries.empty()) return false;
        for (auto& [path, description] : entries) {
            auto it = std::lower_bound(
                m.files.begin(), m.files.end(), path,
                [](const GameFile& f, const std::string& p) { return f.path < p; });
            // A description of a path the fileMap lacks is passed over. When a path is described
            // twice, both are applied in turn and the later one stays.
            if (it == m.files.end() || it->path != path) continue;
            it->size = description.first;
            it->sha256 = std::move(description.second);
        }
        entries = {};
        // One file without a digest makes the answer false, though the sizes and digests filled in
        // above stay in place.
        return std::all_of(m.files.begin(), m.files.end(),
                           [](const GameFile& f) { return !f.sha256.empty(); });
    }
};

// The fileMap as it streams by: a manifest may list millions of files, so no document of it is
// built. Package names are kept once each; the entries refer to them by number until the
// packages are known.
struct FileMapReader {
    ManifestParts parts;
    bool safe = true;
    std::vector<GameFile> files;  // `package` holds the number of the name until `finish`
    std::unordered_map<std::string, uint32_t> numbers;
    // Points at the keys of `numbers`: an unordered_map does not move its elements when it grows,
    // so the pointers hold while no key is erased.
    std::vector<const std::string*> names;

    bool add(std::string&& path, Json&& package) {
        // A package name that is not text is reported to the parser as a failure, unlike a bad
        // description, which only drops the descriptions.
        if (!package.is_string()) return false;
        // Comes before the return for a summary, so that both ways of reading judge the paths.
        // Once false it stays false and later paths are not tested.
        if (safe && !is_safe_relative_path(path)) safe = false;
        if (parts == ManifestParts::Summary) return true;
        // A new name takes the next free number, which is also its place in `names`: the first
        // name gets 0, the next different one 1, and a repeated name gives back its old number.
        auto [it, added] =
            numbers.try_emplace(std::move(package.get_ref<std::string&>()), names.size());
        if (added) names.push_back(&it->first);
        files.push_back({std::move(path), it->second});
        return true;
    }

    // Sorted by path, the last entry of a repeated path kept, names turned into packages.
    std::vector<GameFile> finish(const std::vector<Package>& packages) {
        // The sort must be stable: entries of one path then stay in the order they were read, so
        // the last of a run is the last one given.
        std::stable_sort(files.begin(), files.end(),
                         [](const GameFile& a, const GameFile& b) { return a.path < b.path; });
        size_t kept = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            // Drops each entry that is followed by one of the same path. For a, a, b: index 0 is
            // skipped, 1 moves to 0 and 2 moves to 1, leaving `kept` at 2.
            if (i + 1 < files.size() && files[i + 1].path == files[i].path) continue;
            if (kept != i) files[kept] = std::move(files[i]);
            ++kept;
        }
        files.resize(kept);
        files.shrink_to_fit();
        std::unordered_map<std::string_view, uint32_t> first;
        // emplace leaves an existing key alone, so of two packages with one name the first is
        // used. The keys are views of the names in `packages`, which does not change here.
        for (uint32_t i = 0; i < packages.size(); ++i) first.emplace(packages[i].name, i);
        // Goes from name number to package index, looked up once per distinct name instead of once
        // per file. With names x, y and packages y, z the table is kNoPackage, 0.
        std::vector<uint32_t> package(names.size(), GameFile::kNoPackage);
        for (uint32_t n = 0; n < names.size(); ++n) {
            if (auto it = first.find(*names[n]); it != first.end()) package[n] = it->second;
        }
        // Turns each name number into a package index in place, so it must run just once; the
        // return then empties the reader's own list.
        for (GameFile& file : files) file.package = package[file.package];
        return std::move(files);
    }
};

}  // namespace

// Relies on `files` being sorted by path. The pointer leads into `files` and holds only until that
// list changes; after a summary the list is empty and the answer is null.
const GameFile* Manifest::find_file(std::string_view path) const {
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const GameFile& f, std::string_view p) { return f.path < p; });
    return it != files.end() && it->path == path ? &*it : nullptr;
}

// kNoPackage is the largest uint32_t, so the range test covers it too. The view belongs to this
// manifest's package name.
std::string_view Manifest::package_of(const GameFile& file) const {
    return file.package < packages.size() ? std::string_view(packages[file.package].name) : "";
}

std::optional<Manifest> parse_manifest(std::string_view body, ManifestParts parts) {
    FileMapReader file_map{parts};
    DescriptionReader descriptions{parts};
    json::ParseOptions options{
        .shape = &kManifestShape,
        .on_map_entry = [&](const json::Shape& map, std::string&& path, Json&& value) {
            // The comma operator makes this true whatever add decides, so an unusable description
            // never fails the parse.
            if (&map == &kFilesShape) return descriptions.add(std::move(path), value), true;
            return file_map.add(std::move(path), std::move(value));
        }};
    auto document = json::parse_strict(body, json::Bom::SkipOne, options);
    if (!document || !document->is_object()) return std::nullopt;
    json::ObjectReader r(*document);
    Manifest m;
    m.version = r.text(kVersion, NullIs::Absent).value_or("");
    m.executable = r.text(kExecutable, NullIs::Absent).value_or("");
    m.launch_args = r.texts(kLaunchArgs, NullIs::Absent);
    m.hash_algorithm = r.text(kHashAlgorithm, NullIs::Absent).value_or("");
    if (const Json* packages = r.array(kPackages, NullIs::Absent)) {
        for (const Json& value : *packages) {
            auto package = read_package(value);
            if (!package) return std::nullopt;
            m.packages.push_back(std::move(*package));
        }
    }
    r.object(kFileMap, NullIs::Absent);  // its entries went to the reader above
    if (!r.ok()) return std::nullopt;
    // The order matters: finish needs all the packages to turn names into indices, and apply
    // searches the sorted list that finish returns.
    m.files = file_map.finish(m.packages);
    m.files_safe = file_map.safe;
    m.files_described = descriptions.apply(m);
    return m;
}

namespace {

// The total is tested after each addition, not once at the end, which keeps every intermediate sum
// small. A file without a description counts as 0, and a total of exactly kMaxGameBytes passes.
bool sizes_bounded(const Manifest& m) {
    uint64_t packages = 0;
    for (const Package& package : m.packages) {
        if (package.size > kMaxPackageBytes) return false;
        packages += package.size;  // at most 2^53 + 2^36: no wrap
        if (packages > kMaxGameBytes) return false;
    }
    uint64_t files = 0;
    for (const GameFile& file : m.files) {
        if (file.size > kMaxGameBytes) return false;
        files += file.size;  // at most 2^54: no wrap
        if (files > kMaxGameBytes) return false;
    }
    return true;
}

// A signed manifest binds its packages only through digests that cannot be forged, and it must
// be the version the signed catalogue names: an older manifest, still validly signed, must not
// be installed in place of the current one.
Result<void> check_signed(const Manifest& manifest, const Game& game) {
    if (manifest.version != game.version) {
        log_note("refused the manifest of " + game.id + ": version " + manifest.version +
                 ", the catalogue names " + game.version);
        return fail(with_detail(kManifestOtherVersion, game.version));
    }
    for (const Package& package : manifest.packages) {
        // A single package with another kind of digest refuses the whole manifest.
        if (choose_hash_kind(manifest.hash_algorithm, package.hash) != HashKind::Sha256) {
            log_note("refused the manifest of " + game.id + ": its digests are not SHA-256");
            return fail(std::string(kManifestInvalid));
        }
    }
    return {};
}

}  // namespace

// The first check that fails decides the text the caller gets, so reordering them changes what the
// player reads.
Result<void> validate_manifest(const Manifest& m) {
    if (m.packages.empty()) return fail("Il gioco non ha file da scaricare.");
    if (!is_safe_relative_path(m.executable)) return fail(std::string(messages::kBadGameProgram));
    for (const Package& package : m.packages) {
        // A package name must be one plain file name: data/a.pak is refused for its separator,
        // although a game file may have such a path.
        if (!is_safe_relative_path(package.name) ||
            package.name.find_first_of("/\\") != std::string::npos) {
            return fail("Nome di un file del gioco non valido.");
        }
    }
    if (!sizes_bounded(m)) return fail(std::string(kManifestInvalid));
    bool files_safe = m.files_safe;
    // The flag starts as true, so the paths of a Manifest not filled by parse_manifest are judged
    // here. After a summary the list is empty and the flag alone decides.
    for (const GameFile& file : m.files)
        files_safe = files_safe && is_safe_relative_path(file.path);
    if (!files_safe) return fail("Elenco file del gioco non valido.");
    return {};
}

Task<Result<Manifest>> fetch_manifest(net::http::Client client, const Publisher& publisher,
                                      Game game, ManifestParts parts) {
    auto address = game_address(game.base_url, "manifest.json");
    if (!address) co_return fail(address.error());
    // Filled by the callback below, which refers to it, `game` and `parts` in this coroutine's
    // frame. `publisher` is the caller's and must outlive the task.
    std::optional<Manifest> manifest;
    // Named first: GCC 12 may destroy a temporary of a co_await expression twice.
    ReadPublished read_manifest = [&](std::string_view text) -> Result<void> {
        manifest = parse_manifest(text, parts);
        if (!manifest) return fail(std::string(kManifestInvalid));
        if (auto valid = validate_manifest(*manifest); !valid) return fail(valid.error());
        if (publisher.signs()) return check_signed(*manifest, game);
        return {};
    };
    PublishedDocument document{.address = std::move(*address),
                               .role = signing::manifest_role(game.id),
                               .limit = kManifestLimit,
                               .timeout = kManifestTimeout,
                               .unreachable = "Server del gioco non raggiungibile.",
                               .not_found = "File del gioco non trovati sul server.",
                               .invalid = kManifestInvalid};
    auto read = co_await fetch_published(std::move(client), publisher, std::move(document),
                                         std::move(read_manifest));
    // Success means the callback has filled `manifest`: with a `not_found` text and no
    // allow_redirect, fetch_published has no path here that returns false.
    if (!read) co_return fail(read.error());
    co_return std::move(*manifest);
}

// The digest is copied as given. Unless it has exactly 64 hexadecimal digits and the size at most
// 19 digits, read_description refuses the entry and the reader drops all the descriptions.
std::string file_description(uint64_t size, std::string_view sha256_hex) {
    return std::to_string(size) + ":" + std::string(sha256_hex);
}

Json manifest_json(const Manifest& manifest, Json file_map, Json files) {
    Json packages = Json::array();
    for (const Package& c : manifest.packages) {
        packages.push_back({{kName, c.name}, {kHash, c.hash}, {kSize, c.size}});
    }
    Json out = Json::object();
    out[kVersion] = manifest.version;
    out[kExecutable] = manifest.executable;
    out[kLaunchArgs] = manifest.launch_args;
    out[kHashAlgorithm] = manifest.hash_algorithm;
    out[kPackages] = std::move(packages);
    out[kFileMap] = std::move(file_map);
    // Null leaves the key out, and a manifest read back without it has files_described false.
    if (!files.is_null()) out[kFiles] = std::move(files);
    return out;
}

}  // namespace BraskLauncher::service
