/*
 * Publishes a game folder as ZIP packages named after their content, with a JSON manifest and a
 * catalogue entry, and a launcher build as one ZIP with a version record. scan_source turns a
 * folder into a sorted list of files, plan_packages groups that list around the grouping of the
 * manifest already on disk, and write_package makes each ZIP. publish takes one GamePublication
 * through its steps, which share the manifest being built and the names of the packages written.
 * The order protects readers of the published folder: packages come before the manifest that names
 * them, and old packages go only after it is replaced. The two option checks are separate calls,
 * to be made before publishing.
 */
#include "Pack.h"

#include <xxhash.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "Signing.h"
#include "core/StrictJson.h"
#include "net/Url.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "service/GameNames.h"
#include "service/Manifest.h"
#include "service/Picture.h"

namespace BraskLauncher::pack {
namespace fs = std::filesystem;
namespace {

// 2020-01-01 00:00:00 in the time zone the tool runs in (it fixes UTC at start).
constexpr time_t kEntryTime = 1577836800;

// About one file in sixteen closes a package whatever the sizes, so that a size change moves
// the following cut points only up to the next such file.
constexpr uint64_t kAnchorEvery = 16;
// A cover or an icon is a picture for a page: anything larger is not one.
constexpr uint64_t kPictureLimit = 64ull << 20;

// Compares whole path components, so /srv/game does not contain /srv/game2, where a comparison of
// text prefixes would say it does. The root counts as inside itself. Nothing is resolved here:
// both paths must come without links or "..", which is why the callers pass canonical ones.
bool is_inside(const fs::path& root, const fs::path& target) {
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t) {
        if (t == target.end() || *r != *t) return false;
    }
    return true;
}

// Data that does not shrink (already compressed media, archives) is stored as it is.
bool worth_compressing(const fs::path& path, uint64_t size) {
    // Below 64 bytes the file is stored without being opened, which covers empty files too.
    if (size < 64) return false;
    std::ifstream in(path, std::ios::binary);
    // At most the first 256 KiB stand for the whole file. The minimum is taken in 64 bits, before
    // the narrowing to size_t, so a huge size cannot wrap.
    std::string sample(static_cast<size_t>(std::min<uint64_t>(size, uint64_t{256} * 1024)), '\0');
    in.read(sample.data(), static_cast<std::streamsize>(sample.size()));
    // `packed` goes in as the room available and comes back as the compressed length.
    // compressBound gives the worst case, so data that grows still fits.
    uLongf packed = compressBound(static_cast<uLong>(sample.size()));
    std::string out(packed, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &packed,
                  reinterpret_cast<const Bytef*>(sample.data()), static_cast<uLong>(sample.size()),
                  1) != Z_OK) {
        // A trial that fails decides nothing about the data, so the file takes the ordinary path,
        // deflate.
        return true;
    }
    // Deflate must save more than about 5 percent: a full sample of 262144 bytes has to come out
    // below 249036.
    return packed < sample.size() * 95 / 100;
}

// Reads in blocks of 1 MiB, so that the size of a package or game file does not decide the memory
// used.
std::string hash_file(const fs::path& path, HashKind algorithm) {
    Digest hasher(algorithm);
    std::ifstream in(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    // The last, short read fails but still delivers bytes, hence the test of gcount. A file of 2.5
    // MiB gives two full blocks, then a failed read with 524288 bytes that must be hashed too,
    // then one with none, which ends the loop.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        hasher.update(std::string_view(block.data(), static_cast<size_t>(in.gcount())));
    }
    return hasher.hex();
}

std::optional<Json> read_json_file(const fs::path& path) {
    // A catalogue or manifest of any real publisher fits with room to spare.
    auto bytes = platform::read_file(path, 512ull << 20);
    if (!bytes) return std::nullopt;
    return json::parse_strict(*bytes, json::Bom::SkipOne);
}

Result<void> write_text(const fs::path& path, const std::string& text) {
    // replace_file gives back an error value, so entering this branch means failure. The newline
    // added here is part of the document's bytes, and so of what gets signed.
    if (auto error = platform::replace_file(path, text + "\n", platform::FileAccess::Shared)) {
        return fail("impossibile scrivere " + path.string() + ": " + platform::error_text(error));
    }
    return {};
}

// The service's address without the slashes that may end it, for addresses below it.
std::string base_address(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The error code decides, not the return value: create_directories also returns false when the
// folder is already there, which is fine here.
Result<void> make_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail("impossibile creare " + folder.string() + ": " + error.message());
    return {};
}

// Copies a picture next to the manifest and gives its published address.
Result<std::string> publish_picture(const fs::path& from, const fs::path& game_dir,
                                    const std::string& stem, const std::string& game_url) {
    // No picture chosen is a success with an empty address, which ends up as such in the catalogue
    // entry.
    if (from.empty()) return std::string();
    std::string name = stem + from.extension().string();
    // Read whole and written by replacement: a publication cut short keeps the old picture.
    auto bytes = platform::read_file(from, kPictureLimit);
    // One error covers both halves: that of the replacement if the picture was read, that of the
    // reading otherwise.
    std::error_code error =
        bytes ? platform::replace_file(game_dir / name, *bytes, platform::FileAccess::Shared)
              : bytes.error();
    if (error) return fail("impossibile copiare " + from.string() + ": " + error.message());
    return service::game_address(game_url, name);
}

}  // namespace

// Walks the tree and gives its regular files, ordered by relative path. One link that leaves the
// folder or one name that is not allowed refuses the whole scan, so a game is not published with
// files silently left out.
std::expected<std::vector<SourceFile>, Refusal> scan_source(const fs::path& source) {
    std::error_code error;
    // The root is resolved first, because link targets are resolved below and is_inside can only
    // compare the two in the same form.
    fs::path root = fs::canonical(source, error);
    if (error || !fs::is_directory(root))
        return std::unexpected(Refusal{"cartella sorgente non trovata: " + source.string()});
    std::vector<SourceFile> files;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        // Worked out from the text of the paths alone, so a link keeps the name it has in the tree
        // instead of its target's. The generic form has forward slashes on every system.
        std::string relative = path.lexically_relative(root).generic_string();
        // Asks about the entry itself without following it; a plain status would describe the
        // target and hide that this is a link.
        fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            fs::path target = fs::weakly_canonical(path);
            if (!is_inside(root, target)) {
                return std::unexpected(
                    Refusal{"collegamento che esce dalla cartella: " + relative});
            }
            // From here on the target's type and permissions count. The link is published as an
            // ordinary file with the target's content, under the link's name.
            status = fs::status(path);
            // A linked folder inside the tree is listed through its real place already.
            if (!fs::is_regular_file(status)) continue;
        } else if (!fs::is_regular_file(status)) {
            // Folders end here, since the iterator enters them by itself. An empty folder
            // therefore leaves no trace in the list.
            continue;
        }
        // A backslash is an ordinary character in a Linux file name but a separator on Windows,
        // where the same name would mean another place.
        if (!service::is_safe_relative_path(relative) || relative.find('\\') != std::string::npos) {
            return std::unexpected(Refusal{"nome di file non ammesso: " + relative});
        }
        bool exec = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
        files.push_back({relative, path, fs::file_size(path), exec});
    }
    // The loop stops both at the end and on an error; only this test tells a complete list from a
    // broken-off one.
    if (error) return std::unexpected(Refusal{"cartella sorgente illeggibile: " + error.message()});
    // Directory order is unspecified. Sorting makes the plan, and with it the packages, the same
    // for the same tree.
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.relative < b.relative; });
    return files;
}

// Works in two passes. The first rebuilds the previous packages from the files that still exist,
// so that an update changes as few of them as possible; the second puts the remaining files, in
// the order given, into packages of their own. With no previous grouping everything goes through
// the second pass.
std::vector<std::vector<SourceFile>> plan_packages(const std::vector<SourceFile>& files,
                                                   uint64_t package_size,
                                                   const Grouping& previous) {
    std::vector<std::vector<SourceFile>> packages;
    std::vector<SourceFile> current;
    uint64_t current_size = 0;
    auto close = [&] {
        // An empty group never becomes a package. After the move the vector's content is
        // unspecified, so it is cleared before it is used again.
        if (!current.empty()) packages.push_back(std::move(current));
        current.clear();
        current_size = 0;
    };
    auto add = [&](const SourceFile& file, bool anchors) {
        // The limit is tested before the file goes in, so a file above it gets a package to itself
        // instead of being refused. With a limit of 100 and no anchors, sizes 60, 50, 200, 10 give
        // four packages: 60+50, 50+200 and 200+10 each exceed 100.
        if (current_size + file.size > package_size) close();
        current.push_back(file);
        current_size += file.size;
        // The hash is of the path, not of the content, so a file stays an anchor when it is
        // updated. Changing the seed or the divisor would move the cut points of files not yet
        // placed.
        if (anchors && XXH64(file.relative.data(), file.relative.size(), 0) % kAnchorEvery == 0)
            close();
    };

    // The pointers lead into `files`, which must stay unchanged while they are in use.
    std::map<std::string, const SourceFile*> by_path;
    for (const SourceFile& f : files) by_path[f.relative] = &f;
    std::set<std::string> placed;
    for (const auto& group : previous) {
        std::vector<const SourceFile*> kept;
        uint64_t size = 0;
        for (const std::string& path : group) {
            auto it = by_path.find(path);
            // Skips files that are gone and paths already placed by an earlier group; a path
            // listed twice would otherwise end up in two packages.
            if (it == by_path.end() || placed.contains(path)) continue;
            kept.push_back(it->second);
            size += it->second->size;
            placed.insert(path);
        }
        // A package that grew far past the limit is split again; otherwise it stays whole.
        bool split = size > 2 * package_size;
        // With a limit of 100, a group that now totals 180 stays whole, while one of 220 goes
        // through `add` and is cut at the limit, without anchors. The direct push leaves
        // current_size alone, which is harmless only because close() follows and resets it.
        for (const SourceFile* f : kept) split ? add(*f, false) : current.push_back(*f);
        // Closing after each group keeps its neighbours, and the new files of the second pass, out
        // of it.
        close();
    }
    for (const SourceFile& file : files) {
        if (!placed.contains(file.relative)) add(file, true);
    }
    close();
    return packages;
}

// libzip takes file names as UTF-8 on every system.
std::string zip_name(const fs::path& path) {
    // In C++20 u8string holds char8_t, so the bytes are copied one by one into an ordinary string.
    auto utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

// Builds the ZIP under a ".part" name and renames it when complete, so `target` is not seen half
// written. Order of entries, times and modes are all fixed by the list, so that the same files
// give the same bytes and add_package finds the same name again.
Result<void> write_package(const std::vector<SourceFile>& files, const fs::path& target) {
    fs::path temp = target;
    temp += ".part";
    // ZIP_EXCL refuses an existing file, so what an interrupted run left behind has to go first.
    fs::remove(temp);
    int code = 0;
    zip_t* archive = zip_open(zip_name(temp).c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) return fail("impossibile creare " + temp.string());
    for (const SourceFile& file : files) {
        // This only describes where the data is; libzip reads it in zip_close, so the files must
        // still be there by then.
        zip_source_t* source = zip_source_file(archive, zip_name(file.path).c_str(), 0, -1);
        zip_int64_t index =
            source ? zip_file_add(archive, file.relative.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive takes over the source only when the addition succeeds; after a failure
            // it is still ours to free.
            if (source) zip_source_free(source);
            // The message belongs to the archive, so it is copied before zip_discard frees it.
            std::string why = zip_strerror(archive);
            zip_discard(archive);
            return fail("impossibile aggiungere " + file.relative + ": " + why);
        }
        auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(
            archive, i, worth_compressing(file.path, file.size) ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        // Without a fixed time the entry would carry the file's own, and a fresh copy of unchanged
        // files would give a package with another digest.
        zip_file_set_mtime(archive, i, kEntryTime, 0);
        zip_uint32_t mode = file.executable ? 0100755 : 0100644;
        // For Unix entries the mode sits in the upper 16 bits of the attributes: 0100755, a
        // regular file with rwxr-xr-x, becomes 0x81ED0000. Only the owner's execute bit is carried
        // over from the disk, so other permission differences do not change the package.
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    // The reading, compressing and writing happen here, so unreadable files and a full disk show
    // up at this point. A failed close leaves the archive open, hence the discard.
    if (zip_close(archive) != 0) {
        std::string why = zip_strerror(archive);
        zip_discard(archive);
        return fail("impossibile scrivere " + target.string() + ": " + why);
    }
    std::error_code error;
    fs::rename(temp, target, error);
    if (error) return fail("impossibile scrivere " + target.string() + ": " + error.message());
    return {};
}

// Looks at the options and the disk without writing anything, and stops at the first refusal.
std::expected<void, Refusal> check_options(const PublishOptions& o) {
    if (!service::check_game_id(o.id))
        return std::unexpected(Refusal{"identificativo del gioco non valido: " + o.id});
    // Has to come before the signing test below and before a GamePublication is made: both
    // dereference the same lookup without testing it.
    if (!hash_kind_from_name(o.hash))
        return std::unexpected(Refusal{"--hash vuole xxh64 o sha256"});
    // A signed manifest binds the packages through their digests: one that can be forged binds
    // nothing.
    if (o.signing_key && *hash_kind_from_name(o.hash) != HashKind::Sha256) {
        return std::unexpected(
            Refusal{"--sign vuole --hash sha256 (un digest xxh64 si falsifica)"});
    }
    if (o.expires_days < 0) return std::unexpected(Refusal{"--expires-days vuole 0 o piu giorni"});
    // With a limit of 0, plan_packages would close the package before every file that is not
    // empty.
    if (o.package_size == 0) return std::unexpected(Refusal{"--package-size deve essere almeno 1"});
    // "file" is itself a special scheme in the URL Standard, so it has to be ruled out by name.
    auto base = net::url::parse(o.base_url);
    if (!base || !base->is_special() || base->scheme == "file") {
        return std::unexpected(Refusal{"--base-url non e un indirizzo web: " + o.base_url});
    }
    if (!service::is_safe_relative_path(o.executable)) {
        return std::unexpected(
            Refusal{"l'eseguibile deve stare dentro la cartella: " + o.executable});
    }
    std::error_code error;
    fs::path root = fs::canonical(o.source, error);
    // The test above judges only the text of the path. Here links are resolved, so an executable
    // that is a link to somewhere outside the folder is refused as well.
    fs::path exe = fs::weakly_canonical(service::join_relative(o.source, o.executable), error);
    if (error || !is_inside(root, exe) || !fs::is_regular_file(exe)) {
        return std::unexpected(Refusal{"eseguibile non trovato nella cartella: " + o.executable});
    }
    for (const fs::path& picture : {o.cover, o.icon}) {
        if (picture.empty()) continue;
        if (!fs::is_regular_file(picture)) {
            return std::unexpected(Refusal{"immagine non trovata: " + picture.string()});
        }
        // The launcher shows only what it can judge before decoding: said here, not found out
        // by players as two letters where the picture should be.
        auto bytes = platform::read_file(picture, kPictureLimit);
        if (!bytes || !service::picture::check(std::move(*bytes))) {
            return std::unexpected(Refusal{
                "immagine non adatta al launcher (PNG, JPEG, GIF o WebP, al massimo 4096 pixel "
                "per lato e 8 MB): " +
                picture.string()});
        }
    }
    return {};
}

namespace {

// One game's publication under the published folder, one method a step: what the steps share is
// where the game goes and the manifest that the packages written so far make up.
class GamePublication {
  public:
    // Members are initialised in the order they are declared: m_game_dir must stay before
    // m_manifest_path, and m_algorithm before m_manifest, which read them.
    explicit GamePublication(const PublishOptions& o)
        : m_options(o),
          m_game_url(base_address(o.base_url) + "/games/" + o.id),
          m_game_dir(o.www / "games" / o.id),
          m_manifest_path(m_game_dir / "manifest.json"),
          m_catalogue_path(o.www / "games.json"),
          m_algorithm(*hash_kind_from_name(o.hash)),
          m_manifest{.version = o.version,
                     .executable = o.executable,
                     .launch_args = o.launch_args,
                     .hash_algorithm = std::string(hash_kind_name(m_algorithm))} {}

    // Signatures that cannot be continued are found before anything is written: a document
    // replaced beside its old signature would be refused by every launcher that trusts keys.
    Result<void> check_signatures() const {
        if (!m_options.signing_key) return {};
        for (const auto& [document, role] :
             {std::pair(m_manifest_path, service::signing::manifest_role(m_options.id)),
              std::pair(m_catalogue_path, std::string(service::signing::kCatalogueRole))}) {
            if (auto ok =
                    check_signable(document, role, *m_options.signing_key, m_options.previous_key);
                !ok)
                return ok;
        }
        return {};
    }

    Result<void> make_game_folder() const { return make_folder(m_game_dir); }

    // The previous publication's grouping, so that unchanged files stay in unchanged packages.
    Grouping previous_grouping() const {
        // A first publication, or a manifest that cannot be read or parsed, leaves this empty:
        // every file then counts as new, and nothing fails.
        Grouping previous;
        if (auto bytes = platform::read_file(m_manifest_path, 512ull << 20)) {
            if (auto old = service::parse_manifest(*bytes)) {
                // A file's `package` is an index into the manifest's packages, so there is one
                // group for each. The order inside a group matters too, since plan_packages keeps
                // it and another order of entries would change the ZIP's bytes.
                previous.resize(old->packages.size());
                for (service::GameFile& file : old->files) {
                    if (file.package != service::GameFile::kNoPackage)
                        previous[file.package].push_back(std::move(file.path));
                }
            }
        }
        return previous;
    }

    // `bytes` is the size of all the files, for the progress reported after each package.
    Result<void> write_packages(const std::vector<std::vector<SourceFile>>& packages,
                                uint64_t bytes, const ProgressFn& progress) {
        // The byte counts are of the files before compression, so bytes_done reaches `bytes` when
        // the packages together hold all the files.
        PackProgress report{.packages = packages.size(), .bytes = bytes};
        for (const std::vector<SourceFile>& package : packages) {
            auto name = add_package(package);
            if (!name) return fail(name.error());
            report.packages_done += 1;
            for (const SourceFile& f : package) report.bytes_done += f.size;
            report.package = *name;
            if (progress) progress(report);
        }
        return {};
    }

    // Hands over the file map and the descriptions by moving them, so it can run only once, after
    // write_packages has filled them.
    Result<void> write_manifest() {
        if (auto written = write_text(m_manifest_path, json::pretty(service::manifest_json(
                                                           m_manifest, std::move(m_file_map),
                                                           std::move(m_descriptions))));
            !written)
            return written;
        return sign(m_manifest_path, service::signing::manifest_role(m_options.id));
    }

    // Packages of earlier publications that the new manifest no longer names.
    void remove_old_packages() const {
        // Only names of the form pack-*.zip are candidates, which leaves the manifest, the
        // signatures and the pictures alone. m_package_names must be complete by now, or packages
        // in use would be removed. A file that cannot be deleted does not fail the publication.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_game_dir, error)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with("pack-") && name.ends_with(".zip") &&
                !m_package_names.contains(name)) {
                fs::remove(entry.path(), error);
            }
        }
    }

    Result<void> publish_pictures() {
        auto cover = publish_picture(m_options.cover, m_game_dir, "cover", m_game_url);
        if (!cover) return fail(cover.error());
        auto icon = publish_picture(m_options.icon, m_game_dir, "icon", m_game_url);
        if (!icon) return fail(icon.error());
        // The addresses are kept only once both pictures are in place; catalogue_entry reads them,
        // so this step comes before write_catalogue_entry.
        m_cover_url = std::move(*cover);
        m_icon_url = std::move(*icon);
        return {};
    }

    // Puts this game into the catalogue shared by all games: the entry with the same id is
    // replaced where it stands, otherwise the new one goes at the end. The other entries are
    // carried over.
    Result<void> write_catalogue_entry() const {
        Json entry = catalogue_entry();
        Json catalogue = Json::array();
        if (fs::exists(m_catalogue_path)) {
            auto existing = read_json_file(m_catalogue_path);
            // An existing catalogue that cannot be understood stops the step. Starting from an
            // empty list, as for a missing file, would drop every other game.
            if (!existing || !existing->is_array())
                return fail(m_catalogue_path.string() + " non e un elenco JSON valido");
            catalogue = std::move(*existing);
        }
        auto same_id = std::find_if(catalogue.begin(), catalogue.end(), [&](const Json& g) {
            // The first two tests keep "id" from being read in an entry that is no object or has
            // none.
            return g.is_object() && g.contains("id") && g["id"] == m_options.id;
        });
        if (same_id != catalogue.end()) {
            *same_id = entry;
        } else {
            catalogue.push_back(entry);
        }
        if (auto written = write_text(m_catalogue_path, json::pretty(catalogue)); !written)
            return written;
        return sign(m_catalogue_path, std::string(service::signing::kCatalogueRole));
    }

  private:
    // Written under a working name, then named after its content, so an unchanged package keeps
    // its name and digest from one publication to the next.
    Result<std::string> add_package(const std::vector<SourceFile>& package) {
        // The working name does not begin with "pack-", so it cannot be taken for a finished
        // package.
        const fs::path work = m_game_dir / ".package.zip";
        if (auto written = write_package(package, work); !written) return fail(written.error());
        std::string digest = hash_file(work, m_algorithm);
        // The name takes the first 16 hex digits: all of an xxh64 digest, a quarter of a SHA-256
        // one. The manifest gets the full digest.
        std::string name = "pack-" + digest.substr(0, 16) + ".zip";
        std::error_code error;
        // For an unchanged package this replaces a file of the same name with the same content.
        fs::rename(work, m_game_dir / name, error);
        if (error) return fail("impossibile scrivere " + name + ": " + error.message());
        m_manifest.packages.push_back({name, digest, fs::file_size(m_game_dir / name)});
        // Every file is in exactly one package: its entry is appended, never looked for (a lookup
        // in an object that keeps its order is a walk through every entry).
        auto& file_entries =
            static_cast<Json::object_t::Container&>(m_file_map.get_ref<Json::object_t&>());
        // Appending to the container underneath skips the object's check for an existing key. It
        // relies on plan_packages placing each path once.
        auto& description_entries =
            static_cast<Json::object_t::Container&>(m_descriptions.get_ref<Json::object_t&>());
        for (const SourceFile& f : package) {
            file_entries.emplace_back(f.relative, name);
            // The digest here is SHA-256 whichever algorithm the packages use, and is of the
            // source file, not of its compressed form.
            description_entries.emplace_back(
                f.relative, service::file_description(f.size, hash_file(f.path, HashKind::Sha256)));
        }
        m_package_names.insert(name);
        return name;
    }

    Json catalogue_entry() const {
        return service::to_json(service::Game{.id = m_options.id,
                                              .name = m_options.name,
                                              .version = m_options.version,
                                              .description = m_options.description,
                                              .cover_image = m_cover_url,
                                              .icon = m_icon_url,
                                              .base_url = m_game_url,
                                              .tags = m_options.tags,
                                              .label = m_options.status});
    }

    // Without a key this succeeds and does nothing, so the steps can end with it in both cases.
    Result<void> sign(const fs::path& document, std::string role) const {
        if (!m_options.signing_key) return {};
        return sign_beside(document, std::move(role), *m_options.signing_key,
                           m_options.expires_days, m_options.previous_key);
    }

    // A reference: the options must outlive this object.
    const PublishOptions& m_options;
    const std::string m_game_url;
    const fs::path m_game_dir;
    const fs::path m_manifest_path;
    const fs::path m_catalogue_path;
    const HashKind m_algorithm;
    service::Manifest m_manifest;
    // Maps each file's relative path to the name of the package that holds it.
    Json m_file_map = Json::object();
    // Each file's size and SHA-256, so that the launcher can check and fetch files one by one.
    Json m_descriptions = Json::object();
    std::set<std::string> m_package_names;
    std::string m_cover_url;
    std::string m_icon_url;
};

uint64_t total_size(const std::vector<SourceFile>& files) {
    uint64_t size = 0;
    for (const SourceFile& f : files) size += f.size;
    return size;
}

}  // namespace

// The first step that fails ends the publication, and what earlier steps wrote stays. The options
// must have passed check_options.
Result<void> publish(const PublishOptions& o, const std::vector<SourceFile>& files,
                     const ProgressFn& progress) {
    GamePublication game(o);
    if (auto ok = game.check_signatures(); !ok) return ok;
    if (auto ok = game.make_game_folder(); !ok) return ok;
    // The previous grouping is read from the manifest on disk, so this has to happen before
    // write_manifest replaces it.
    auto packages = plan_packages(files, o.package_size, game.previous_grouping());
    if (auto ok = game.write_packages(packages, total_size(files), progress); !ok) return ok;
    if (auto ok = game.write_manifest(); !ok) return ok;
    game.remove_old_packages();
    if (auto ok = game.publish_pictures(); !ok) return ok;
    return game.write_catalogue_entry();
}

std::expected<void, Refusal> check_launcher_options(const LauncherOptions& o) {
    auto base = net::url::parse(o.base_url);
    if (!base || !base->is_special() || base->scheme == "file") {
        return std::unexpected(Refusal{"--base-url non e un indirizzo web: " + o.base_url});
    }
    // The version becomes part of a file name and of an address, so only digits and dots are let
    // through: 1.2.0 passes, 1.2-beta and an empty text do not.
    bool plain =
        !o.version.empty() && o.version.find_first_not_of("0123456789.") == std::string::npos;
    if (!plain)
        return std::unexpected(Refusal{"--version vuole numeri separati da punti: " + o.version});
    if (o.expires_days < 0) return std::unexpected(Refusal{"--expires-days vuole 0 o piu giorni"});
    return {};
}

// Writes the ZIP first and the record that points to it last, so the record does not announce a
// download that is not there yet.
Result<void> publish_launcher(const LauncherOptions& o, const std::vector<SourceFile>& files) {
    const std::string base = base_address(o.base_url);
    const fs::path folder = o.www / "launcher";
    if (o.signing_key) {
        // Tested before anything is written, for the same reason as in
        // GamePublication::check_signatures.
        if (auto ok = check_signable(o.www / "launcher_version.json",
                                     service::signing::kLauncherVersionRole, *o.signing_key,
                                     o.previous_key);
            !ok)
            return ok;
    }
    if (auto made = make_folder(folder); !made) return made;
    // The same version published again gives the same name, and the new ZIP takes the place of the
    // old one.
    const std::string name = "tandrel-launcher-" + o.version + ".zip";
    if (auto written = write_package(files, folder / name); !written) return written;

    Json record = Json::object();
    record["version"] = o.version;
    record["downloadUrl"] = base + "/launcher/" + name;
    record["changelog"] = o.changelog;
    // Taken from the finished file, so it has to follow write_package. It is SHA-256 in every
    // case, as the launcher options offer no choice here.
    record["sha256"] = hash_file(folder / name, HashKind::Sha256);
    const fs::path record_path = o.www / "launcher_version.json";
    if (auto written = write_text(record_path, json::pretty(record)); !written) return written;
    if (!o.signing_key) return {};
    return sign_beside(record_path, std::string(service::signing::kLauncherVersionRole),
                       *o.signing_key, o.expires_days, o.previous_key);
}

}  // namespace BraskLauncher::pack
