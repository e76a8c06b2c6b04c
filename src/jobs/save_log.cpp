/*
 * Keeps a JSON-lines record of saves in the user's state folder and reads it back. On the way in,
 * an entry is encoded to one line, AppendLine opens, locks, if needed rotates and extends the log,
 * and the data is then flushed. On the way out, ParseLines tries each line as a save and then as a
 * move, which changes the identity in an entry read before it. Order therefore matters: the
 * renamed older log has to be read before the current one. The encoder and decoders share their
 * key names and must change together.
 */
#include "jobs/save_log.h"

#include "id3v2/save/journal_folder.h"
#include "id3v2/save/unique_fd.h"
#include "id3v2/text_codec.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadmira::jobs {

namespace {

using id3v2::UniqueFd;

constexpr const char* kLogName = "saves.jsonl";
constexpr const char* kOlderLogName = "saves.1.jsonl";

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters of six bits each; a remainder of one or two bytes is filled
// up with zero bits and '='. The bytes 00 41 give the value 0x004100, whose six-bit groups 0, 4
// and 4 are written as "AEE=". No bytes give an empty text.
std::string Base64(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out += kBase64[(v >> shift) & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t v = bytes[i] << 16;
        if (i + 1 < bytes.size())
            v |= bytes[i + 1] << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Collects six bits per character and puts out a byte as soon as eight are there: in "AEE=", A and
// E give 12 bits, so byte 00 with 4 bits kept, and the next E completes 41. Decoding ends at the
// first '=' and leftover bits are dropped. A character outside the alphabet gives nullopt; an
// empty text is a valid, empty result.
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::uint32_t v = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        // The count of 64 leaves out the array's closing NUL, so a NUL in the text is refused too.
        const char* at = std::char_traits<char>::find(kBase64, 64, c);
        if (at == nullptr)
            return std::nullopt;
        v = (v << 6) | static_cast<std::uint32_t>(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((v >> bits) & 0xFF));
        }
    }
    return out;
}

// nullopt for a text with a character outside ISO-8859-1 (the log never writes one).
std::optional<std::string> Utf8ToLatin1(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
            // C2 and C3 lead the code points 80 to FF, and the lead's low two bits are the top two
            // of the result: C3 A9 gives C0 | 29 = E9.
            out += static_cast<char>(((b & 0x03) << 6) | (utf8[++i] & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The length of the valid UTF-8 sequence at `at`, 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t at) {
    const auto b = static_cast<std::uint8_t>(s[at]);
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + n > s.size())
        return 0;
    std::uint32_t cp = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<std::uint8_t>(s[at + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms (C0 80 would be 0, below the 0x80 where two-byte forms start), values
    // beyond Unicode and UTF-16 surrogates. The JSON library's dump throws on such text, so
    // PathText has to escape it.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// A name as text: valid UTF-8 as it is, any other byte as \xNN; `exact` is false
// when the text alone does not give the bytes back.
std::string PathText(std::string_view bytes, bool& exact) {
    exact = true;
    std::string out;
    // Only the offending byte is escaped and the scan resumes right after it, so valid text behind
    // a broken sequence is kept: 41 E9 42 becomes A\xE9B.
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8SequenceAt(bytes, i);
        if (n == 0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<std::uint8_t>(bytes[i]));
            out += escaped;
            exact = false;
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

// A line's path: as text, and when the name is not valid UTF-8, its exact bytes too.
void PutLogPath(nlohmann::ordered_json& line, const std::string& path) {
    bool exact = true;
    line["path"] = PathText(path, exact);
    // A name that itself contains the characters \xE9 is valid text, stays exact and gets no
    // path_bytes, so ReadLogPath takes it literally.
    if (!exact)
        line["path_bytes"] = Base64(std::vector<std::uint8_t>(path.begin(), path.end()));
}

// The path of a line, its exact bytes when it has them; false for bytes that do not decode.
bool ReadLogPath(const nlohmann::json& line, std::string& path) {
    if (const auto bytes = line.find("path_bytes"); bytes != line.end()) {
        const auto decoded = FromBase64(bytes->get<std::string>());
        if (!decoded)
            return false;
        path.assign(decoded->begin(), decoded->end());
    } else {
        path = line.at("path").get<std::string>();
    }
    return true;
}

// The user's log, opened for appending: a regular file of this user's with one
// link, made 0600; never a link (O_NOFOLLOW) or anyone else's file.
UniqueFd OpenOwnLog(int folder, const char* name, int flags) {
    UniqueFd fd(::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd.Valid())
        return fd;
    struct stat st {};
    // Checked on the open descriptor, not by name, so the file checked is the file used. Differing
    // permission bits are set back to 0600, and a file that does not allow it is refused.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1 || ((st.st_mode & 07777) != 0600 && ::fchmod(fd.Get(), 0600) != 0)) {
        fd.Reset();
        // Must differ from ENOENT: ReadSaveLog passes over a missing log but reports a refused
        // one.
        errno = EPERM;
    }
    return fd;
}

// Goes on after short writes and interrupted calls. After a failure part of the line may already
// be in the file; AppendLine then begins the next line with a newline of its own.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::mutex& AppendMutex() {
    static std::mutex m;
    return m;
}

bool ReadWhole(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// A move is told from a save by its old_inode key. Parsing is asked not to throw, so broken JSON
// gives a value that is no object; missing keys and wrong types still throw and end in the catch.
std::optional<SaveLogMove> DecodeMoveLine(std::string_view text) {
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object() || !line.contains("old_inode"))
        return std::nullopt;
    try {
        SaveLogMove m;
        m.run = line.at("run").get<std::string>();
        m.oldInode = line.at("old_inode").get<std::uint64_t>();
        m.device = line.at("device").get<std::uint64_t>();
        m.fileSystem = line.at("file_system").get<std::uint64_t>();
        m.inode = line.at("inode").get<std::uint64_t>();
        if (!ReadLogPath(line, m.path))
            return std::nullopt;
        return m;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Adds to entries, which may already hold saves of an older log. A move line has no "before" key,
// so DecodeSaveLogLine refuses it and the second attempt takes it. With a save at inode 10, a move
// from 10 to 11 leaves that entry at 11, where a later move from 11 can find it. A move without a
// matching save changes nothing.
void ParseLines(const std::string& text, std::vector<SaveLogEntry>& entries) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size(); // a last line cut short by a crash is no entry
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (auto entry = DecodeSaveLogLine(line)) {
            entries.push_back(std::move(*entry));
        } else if (const auto move = DecodeMoveLine(line)) {
            // The save it follows is the last one of its run for that file.
            for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
                if (e->run == move->run && e->path == move->path && e->inode == move->oldInode) {
                    e->device = move->device;
                    e->fileSystem = move->fileSystem;
                    e->inode = move->inode;
                    break;
                }
            }
        }
        start = end + 1;
    }
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day comes last in its year, and January and February
    // belong to the year before. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Appends the line to the user's log under the locks (this process's and the file's),
// rotating a full log first; the log's descriptor, invalid when it cannot be used.
UniqueFd AppendLine(const std::string& line) {
    // Saves on several workers append whole lines, one at a time.
    const std::lock_guard<std::mutex> lock(AppendMutex());
    UniqueFd folder;
    if (id3v2::OpenProgramStateFolder(true, folder) != id3v2::FileError::kNone)
        return {};
    UniqueFd log = OpenOwnLog(folder.Get(), kLogName, O_RDWR | O_APPEND | O_CREAT);
    if (!log.Valid())
        return {};
    // Other processes of this user append too: one at a time, rotation included.
    while (::flock(log.Get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return {};
    // Measured after the lock is held, so an append or rotation by another process that was waited
    // for is already counted.
    struct stat st {};
    if (::fstat(log.Get(), &st) != 0)
        return {};
    if (st.st_size >= kSaveLogLimit) {
        // Another process may have rotated it already: only the log under the name
        // now is renamed, and this line goes to whichever file has the name next.
        struct stat named {};
        if (::fstatat(folder.Get(), kLogName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == st.st_ino && named.st_dev == st.st_dev)
            (void)::renameat(folder.Get(), kLogName, folder.Get(), kOlderLogName);
        log = OpenOwnLog(folder.Get(), kLogName, O_RDWR | O_APPEND | O_CREAT);
        if (!log.Valid())
            return {};
        while (::flock(log.Get(), LOCK_EX) != 0)
            if (errno != EINTR)
                return {};
        ::fsync(folder.Get());
    }
    // An empty log may have just been created. Its folder is flushed so that the name lasts as
    // well, which flushing the file's data alone does not ensure.
    if (st.st_size == 0)
        ::fsync(folder.Get());
    // A line cut short by a crash ends where this one begins: it is left alone.
    struct stat now {};
    char last = '\n';
    // Measured again, since log may be another file after a rotation. An empty log, or a last byte
    // that cannot be read, gets no extra newline.
    if (::fstat(log.Get(), &now) == 0 && now.st_size > 0 &&
        ::pread(log.Get(), &last, 1, now.st_size - 1) != 1)
        last = '\n';
    if (!WriteAll(log.Get(), last == '\n' ? line : '\n' + line))
        return {};
    ::flock(log.Get(), LOCK_UN);
    return log;
}

} // namespace

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whole seconds give the calendar fields and the rest the three last digits: 1500 gives
// 1970-01-01T00:00:01.500Z. DecodeSaveLogLine reads this text through ParseUserTime, so the format
// must stay one that it accepts.
std::string UtcTimeText(std::int64_t timeMs) {
    const std::time_t seconds = static_cast<std::time_t>(timeMs / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(timeMs % 1000));
    return text;
}

std::optional<std::int64_t> ParseUserTime(std::string_view text) {
    std::string s(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0, used = 0;
    // %n is not counted among the fields; its value enforces the full width, so 2026-1-2, which
    // ends at 8, is refused.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10)
        return std::nullopt;
    std::size_t at = 10;
    if (at < s.size() && (s[at] == 'T' || s[at] == ' ')) {
        int n = 0;
        if (std::sscanf(s.c_str() + at + 1, "%2d:%2d%n", &h, &mi, &n) != 2 || n != 5)
            return std::nullopt;
        at += 1 + static_cast<std::size_t>(n);
        if (at < s.size() && s[at] == ':') {
            if (std::sscanf(s.c_str() + at + 1, "%2d%n", &sec, &n) != 1 || n != 2)
                return std::nullopt;
            at += 3;
            if (at < s.size() && s[at] == '.') {
                if (std::sscanf(s.c_str() + at + 1, "%3d%n", &ms, &n) != 1)
                    return std::nullopt;
                // Scales the fraction to milliseconds: .5 reads as 5 from one digit and becomes
                // 500. More than three digits leave a rest that the offset part below refuses.
                for (int k = n; k < 3; ++k)
                    ms *= 10;
                at += 1 + static_cast<std::size_t>(n);
            }
        }
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60)
        return std::nullopt;
    std::optional<std::int64_t> offsetMinutes;
    if (at < s.size()) {
        if (s.substr(at) == "Z") {
            offsetMinutes = 0;
        } else if (s[at] == '+' || s[at] == '-') {
            int oh = 0, om = 0, n = 0;
            if (std::sscanf(s.c_str() + at + 1, "%2d:%2d%n", &oh, &om, &n) != 2 ||
                at + 1 + static_cast<std::size_t>(n) != s.size())
                return std::nullopt;
            offsetMinutes = (s[at] == '-' ? -1 : 1) * (oh * 60 + om);
        } else {
            return std::nullopt;
        }
    }
    std::int64_t seconds = 0;
    if (offsetMinutes) {
        // The offset says how far the given clock is ahead of UTC, hence the minus: 01:30+01:00 is
        // 5400 - 3600 = 1800 seconds into the day, 00:30 UTC.
        seconds = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                  h * 3600 + mi * 60 + sec - *offsetMinutes * 60;
    } else {
        std::tm local{};
        local.tm_year = y - 1900;
        local.tm_mon = mo - 1;
        local.tm_mday = d;
        local.tm_hour = h;
        local.tm_min = mi;
        local.tm_sec = sec;
        // Leaves it to mktime to find out whether daylight saving time applies at that date.
        local.tm_isdst = -1;
        const std::time_t t = std::mktime(&local);
        if (t == static_cast<std::time_t>(-1))
            return std::nullopt;
        seconds = t;
    }
    return seconds * 1000 + ms;
}

// dump escapes control characters, so the newline added here is the line's only one and an entry
// stays on one line. A null before or after means no frame, while an empty string is a frame with
// empty text. run and undoes go in unescaped and must be valid UTF-8, or dump throws.
std::string EncodeSaveLogLine(const SaveLogEntry& e) {
    nlohmann::ordered_json line;
    line["time"] = UtcTimeText(e.timeMs);
    line["run"] = e.run;
    if (!e.undoes.empty())
        line["undoes"] = e.undoes;
    PutLogPath(line, e.path);
    line["device"] = e.device;
    line["file_system"] = e.fileSystem;
    line["inode"] = e.inode;
    line["before"] = e.before ? nlohmann::ordered_json(id3v2::Latin1ToUtf8(*e.before)) : nullptr;
    if (e.before)
        line["before_data"] = Base64(e.beforeData);
    line["after"] = e.after ? nlohmann::ordered_json(id3v2::Latin1ToUtf8(*e.after)) : nullptr;
    return line.dump() + '\n';
}

std::optional<SaveLogEntry> DecodeSaveLogLine(std::string_view text) {
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object())
        return std::nullopt;
    try {
        SaveLogEntry e;
        const auto time = ParseUserTime(line.at("time").get<std::string>());
        if (!time)
            return std::nullopt;
        e.timeMs = *time;
        e.run = line.at("run").get<std::string>();
        if (const auto undoes = line.find("undoes"); undoes != line.end())
            e.undoes = undoes->get<std::string>();
        if (!ReadLogPath(line, e.path))
            return std::nullopt;
        e.device = line.at("device").get<std::uint64_t>();
        e.fileSystem = line.at("file_system").get<std::uint64_t>();
        e.inode = line.at("inode").get<std::uint64_t>();
        // The two layers differ: an outer nullopt is a text that does not fit ISO-8859-1 and makes
        // the whole line invalid, an inner one is JSON null, meaning no frame.
        auto text8 = [&](const char* key) -> std::optional<std::optional<std::string>> {
            const auto& value = line.at(key);
            if (value.is_null())
                return std::optional<std::string>();
            const auto latin1 = Utf8ToLatin1(value.get<std::string>());
            if (!latin1)
                return std::nullopt;
            return std::optional<std::string>(*latin1);
        };
        const auto before = text8("before");
        const auto after = text8("after");
        if (!before || !after)
            return std::nullopt;
        e.before = *before;
        e.after = *after;
        if (e.before) {
            const auto data = FromBase64(line.at("before_data").get<std::string>());
            if (!data)
                return std::nullopt;
            e.beforeData = *data;
        }
        // A relative path would name different files depending on the reader's working folder.
        if (e.path.empty() || e.path.front() != '/')
            return std::nullopt;
        return e;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string SaveLogPath() {
    const std::string folder = id3v2::ProgramStateFolderPath();
    return folder.empty() ? std::string() : folder + '/' + kLogName;
}

// True needs both the append and the flush. When only the flush fails, the line may stand in the
// log although its save is not to go ahead.
bool AppendToSaveLog(const SaveLogEntry& entry) {
    const std::string line = EncodeSaveLogLine(entry);
    UniqueFd log = AppendLine(line);
    // Outside the lock: saves on other workers append meanwhile, and one flush of the
    // log's data sends theirs to the disk too.
    return log.Valid() && ::fdatasync(log.Get()) == 0;
}

void AppendToSaveLog(const SaveLogMove& move) {
    // The line carries no "before", which keeps it from being read as a save. Its time is written
    // but DecodeMoveLine does not use it. A failed append is ignored, and the save's entry then
    // keeps the old inode.
    nlohmann::ordered_json line;
    line["time"] = UtcTimeText(NowMs());
    line["run"] = move.run;
    PutLogPath(line, move.path);
    line["old_inode"] = move.oldInode;
    line["device"] = move.device;
    line["file_system"] = move.fileSystem;
    line["inode"] = move.inode;
    (void)AppendLine(line.dump() + '\n');
}

std::vector<SaveLogEntry> ReadSaveLog(const std::string& path, std::string* error) {
    std::vector<SaveLogEntry> entries;
    // Returns what was parsed up to then, so entries of the older log can come together with an
    // error about the newer one. error is not cleared on success; a caller who tests it should
    // pass an empty string.
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return entries;
    };
    if (!path.empty()) {
        // A log named on the command line is read as any file; each entry is checked
        // against its file before anything is put back.
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd.Valid())
            return fail(std::string("cannot be opened: ") + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail("not a regular file");
        std::string text;
        if (!ReadWhole(fd.Get(), text))
            return fail(std::string("cannot be read: ") + std::strerror(errno));
        ParseLines(text, entries);
        return entries;
    }
    UniqueFd folder;
    const id3v2::FileError opened = id3v2::OpenProgramStateFolder(false, folder);
    // Without a folder nothing has been logged yet: an empty result, not an error.
    if (opened == id3v2::FileError::kNotFound)
        return entries;
    if (opened != id3v2::FileError::kNone)
        return fail("the state folder is not this user's own");
    // Both logs feed one list, older first, which keeps the entries in order and lets a move in
    // the current log reach a save that was rotated away.
    for (const char* name : {kOlderLogName, kLogName}) {
        UniqueFd log = OpenOwnLog(folder.Get(), name, O_RDONLY);
        if (!log.Valid()) {
            if (errno == ENOENT)
                continue;
            return fail(std::string(name) + " is not this user's own file");
        }
        std::string text;
        if (!ReadWhole(log.Get(), text))
            return fail(std::string(name) + " cannot be read");
        ParseLines(text, entries);
    }
    return entries;
}

// The counter separates runs begun in the same millisecond, the process id those of different
// processes: process 4711's first run at 1766000000000 ms is "1766000000000-4711-1".
std::string NewSaveRun() {
    static std::atomic<std::uint32_t> counter{0};
    char id[64];
    std::snprintf(id, sizeof id, "%lld-%d-%u", static_cast<long long>(NowMs()),
                  static_cast<int>(::getpid()), counter.fetch_add(1) + 1);
    return id;
}

const std::string& ProcessSaveRun() {
    // Made at the first call, not at program start, and the same from then on; the language makes
    // this first use thread-safe.
    static const std::string run = NewSaveRun();
    return run;
}

} // namespace cadmira::jobs
