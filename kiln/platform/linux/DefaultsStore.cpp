/*
 * Keeps typed settings in a map loaded from one property-list file and writes them back from a
 * background thread. Setters replace a map entry and mark the store dirty; synchronize then copies
 * the map's shared pointers into a numbered job that runWriter serialises and puts on disk. The
 * map and the dirty flag belong to the calling thread and have no lock, while the pending job, the
 * outcomes and the write numbers pass between the two threads under the instance's mutex.
 * Destroying the instance hands over remaining changes, waits for the writer and joins it.
 */
#include "platform/linux/DefaultsStore.h"

#include <errno.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/Log.h"
#include "platform/linux/HostServices.h"

namespace kiln {

namespace {

constexpr const char* kFileName = "defaults.plist";
// Outcomes of writes kept for takeWriteOutcomes.
constexpr size_t kKeptOutcomes = 64;

DefaultsStore* s_instance = nullptr;
std::string s_filePathOverride;
// Outlives the instances, so a store that is destroyed and made again does not register a second
// hook.
bool s_exitHookInstalled = false;
// Empty stands for replaceFileAtomically. It has no lock because the writer thread uses the copy
// in its job, not this variable.
DefaultsStore::FileWriter s_fileWriter;
// The last write handed over, and the last one written, across instances;
// guarded by the instance's mutex (one instance lives at a time, its writer
// joined before the next is made).
uint64_t s_handedOver = 0;
uint64_t s_writtenThrough = 0;

// Held while the notifier runs, so that once setOutcomeNotifier has returned
// no writer still calls the notifier it replaced.
std::mutex s_notifierMutex;
std::function<void()> s_notifier;

std::string defaultFilePath()
{
    // Joined without a separator, so the directory has to end with a slash.
    return HostServices::getConfigDirectory() + kFileName;
}

// 0, or the errno value of the folder that could not be made.
int makeParentDirectories(const std::string& filePath)
{
    // The search starts at 1 to step over the root slash, and the last component is not made
    // because no slash follows it: "/a/b/c.plist" makes "/a", then "/a/b".
    for (size_t slash = filePath.find('/', 1); slash != std::string::npos; slash = filePath.find('/', slash + 1))
    {
        std::string prefix = filePath.substr(0, slash);
        // A folder that exists already is the normal case and keeps its permissions; the mode 0700
        // applies to newly made ones.
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

int replaceFileAtomically(const std::string& path, const std::string& bytes)
{
    int error = 0;
    if (HostServices::writeFileAtomically(path, bytes, &error))
        return 0;
    // Zero means success to the callers, so a failure that left no error code is reported as EIO.
    return error != 0 ? error : EIO;
}

void notifyOutcome()
{
    // Held through the call, which is what makes setOutcomeNotifier wait for a running notifier. A
    // notifier that called setOutcomeNotifier itself would deadlock on this mutex.
    std::lock_guard<std::mutex> lock(s_notifierMutex);
    if (s_notifier)
        s_notifier();
}

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    // The sizes are compared first, so "yesterday" is not taken for "yes".
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// A string read as a number: its leading number, or true/yes/false/no.
bool stringAsNumber(const std::string& text, double* real, long long* integer, bool* isInteger)
{
    size_t start = 0;
    // from_chars skips no leading blanks and takes no plus sign, so both are removed by hand
    // before parsing.
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n'))
        ++start;
    std::string word = text.substr(start);
    if (equalsIgnoringCase(word, "true") || equalsIgnoringCase(word, "yes"))
        word = "1";
    else if (equalsIgnoringCase(word, "false") || equalsIgnoringCase(word, "no"))
        word = "0";
    if (!word.empty() && word[0] == '+')
        word.erase(0, 1);
    const char* begin = word.data();
    const char* end = begin + word.size();
    double parsedReal = 0.0;
    // Text after the number is tolerated, but a value out of range for a double fails here. The
    // outputs are still untouched at this point.
    if (std::from_chars(begin, end, parsedReal).ec != std::errc())
        return false;
    long long parsedInteger = 0;
    // The text counts as an integer when the whole of it parses as one: "12" does, while "12abc",
    // "1e3" and a number too wide for long long do not, and callers then use the real value (12,
    // 1000 and so on).
    auto integerResult = std::from_chars(begin, end, parsedInteger);
    *real = parsedReal;
    *isInteger = integerResult.ec == std::errc() && integerResult.ptr == end;
    *integer = integerResult.ec == std::errc() ? parsedInteger : 0;
    return true;
}

int clampedToInt(double value)
{
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Gives the shortest text that reads back as the same value, whatever the locale. The buffer holds
// the longest result of the types used here, so the error code is not looked at.
template <typename Number>
std::string formatNumber(Number value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

} // namespace

DefaultsStore* DefaultsStore::getInstance()
{
    if (!s_instance)
    {
        s_instance = new DefaultsStore(s_filePathOverride.empty() ? defaultFilePath() : s_filePathOverride);
        if (!s_exitHookInstalled)
        {
            // Pending changes reach the file even when nobody synchronises.
            s_exitHookInstalled = true;
            // Registered at first use, after this file's static objects are normally constructed,
            // so at exit it runs before they are destroyed; the last write still needs them.
            std::atexit([] { DefaultsStore::destroyInstance(); });
        }
    }
    return s_instance;
}

void DefaultsStore::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

void DefaultsStore::setFilePath(const std::string& path)
{
    // The old instance goes first, so its pending changes land in the old file; its path is fixed
    // for its lifetime.
    destroyInstance();
    s_filePathOverride = path;
}

std::string DefaultsStore::getFilePath()
{
    if (s_instance)
        return s_instance->_filePath;
    return s_filePathOverride.empty() ? defaultFilePath() : s_filePathOverride;
}

void DefaultsStore::setFileWriter(FileWriter writer)
{
    // Jobs copy the writer when they are made, so one already handed over keeps the writer it was
    // given.
    s_fileWriter = std::move(writer);
}

void DefaultsStore::setOutcomeNotifier(std::function<void()> notifier)
{
    std::lock_guard<std::mutex> lock(s_notifierMutex);
    s_notifier = std::move(notifier);
}

DefaultsStore::DefaultsStore(std::string filePath)
    : _filePath(std::move(filePath))
{
    load();
}

DefaultsStore::~DefaultsStore()
{
    // Also hands the store over again when the last write is already known to have failed.
    synchronize();
    finishWriting();
    // A store that never wrote has no thread to stop.
    if (!_writer.joinable())
        return;
    {
        // Set under the mutex so the writer cannot miss it between testing its wait condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _writer.join();
}

void DefaultsStore::load()
{
    struct stat info;
    // Nothing at the path is an ordinary first start: the store is empty and nothing is reported
    // as kept aside. Loading leaves the dirty flag clear, so a store that is only read does not
    // rewrite its file.
    if (stat(_filePath.c_str(), &info) != 0)
        return;
    PropertyListObject root;
    if (PropertyList::readFile(_filePath, &root) && root.kind == PropertyListObject::Kind::Dictionary)
    {
        // A key the file repeats keeps its last value.
        for (auto& entry : root.entries)
        {
            if (!PropertyList::canHoldText(entry.first))
                log("DefaultsStore: the key \"%s\" in %s holds what XML cannot; it is not written back",
                    PropertyList::shownText(entry.first).c_str(), _filePath.c_str());
            _values[std::move(entry.first)] = std::make_shared<const PropertyListObject>(std::move(entry.second));
        }
        return;
    }
    keepUnreadableFileAside();
}

void DefaultsStore::keepUnreadableFileAside()
{
    // Aside instead of overwritten at the next write, and never over a file
    // kept aside earlier.
    struct stat info;
    std::string aside = _filePath + ".unreadable";
    // Looks for the first free name: with .unreadable and .unreadable-1 taken, the loop stops at
    // .unreadable-2.
    for (int attempt = 1; stat(aside.c_str(), &info) == 0; ++attempt)
        aside = _filePath + ".unreadable-" + std::to_string(attempt);
    if (std::rename(_filePath.c_str(), aside.c_str()) == 0)
    {
        log("DefaultsStore: %s is not a dictionary property list; moved to %s", _filePath.c_str(), aside.c_str());
        _unreadableKeptAs = aside;
        return;
    }
    log("DefaultsStore: %s is not a dictionary property list and cannot be moved to %s: %s", _filePath.c_str(),
        aside.c_str(), std::strerror(errno));
    _unreadableKeptAs = _filePath;
}

const PropertyListObject* DefaultsStore::find(const std::string& key) const
{
    auto found = _values.find(key);
    return found == _values.end() ? nullptr : found->second.get();
}

// Marks the store dirty even when the value equals the old one, so setting it again still causes a
// write.
void DefaultsStore::store(const std::string& key, PropertyListObject value)
{
    // A new object, never a change to the old one: a snapshot on its way
    // to the disk may share it.
    _values[key] = std::make_shared<const PropertyListObject>(std::move(value));
    _dirty = true;
}

// Shared base of the bool, int, float and double lookups. When isInteger is set the exact value is
// in integer; otherwise the callers use real, because integer may be 0 or just the leading digits.
bool DefaultsStore::lookupNumber(const std::string& key, double* real, long long* integer, bool* isInteger) const
{
    const PropertyListObject* object = find(key);
    if (!object)
        return false;
    using Kind = PropertyListObject::Kind;
    switch (object->kind)
    {
    case Kind::Boolean:
    case Kind::Integer:
        *integer = object->kind == Kind::Boolean ? (object->boolean ? 1 : 0) : object->integer;
        *real = static_cast<double>(*integer);
        *isInteger = true;
        return true;
    case Kind::Real:
        *real = object->real;
        *integer = 0;
        *isInteger = false;
        return true;
    case Kind::String:
        return stringAsNumber(object->text, real, integer, isInteger);
    case Kind::Data:
        // Text that XML cannot hold comes back from the file as data, so data is parsed just like
        // a string.
        return stringAsNumber(std::string(object->bytes.begin(), object->bytes.end()), real, integer, isInteger);
    default:
        return false;
    }
}

bool DefaultsStore::lookupBool(const std::string& key, bool* value) const
{
    double real = 0.0;
    long long integer = 0;
    bool isInteger = false;
    if (!lookupNumber(key, &real, &integer, &isInteger))
        return false;
    *value = isInteger ? integer != 0 : real != 0.0;
    return true;
}

// Integers wrap while reals clamp: a stored integer 4294967297 gives 1, but a stored real
// 4294967297.0 gives 2147483647.
bool DefaultsStore::lookupInteger(const std::string& key, int* value) const
{
    double real = 0.0;
    long long integer = 0;
    bool isInteger = false;
    if (!lookupNumber(key, &real, &integer, &isInteger))
        return false;
    // Stored integers wider than 32 bits keep their low 32 bits.
    *value = isInteger ? static_cast<int>(static_cast<uint32_t>(integer)) : clampedToInt(real);
    return true;
}

bool DefaultsStore::lookupFloat(const std::string& key, float* value) const
{
    double real = 0.0;
    if (!lookupDouble(key, &real))
        return false;
    *value = static_cast<float>(real);
    return true;
}

bool DefaultsStore::lookupDouble(const std::string& key, double* value) const
{
    double real = 0.0;
    long long integer = 0;
    bool isInteger = false;
    if (!lookupNumber(key, &real, &integer, &isInteger))
        return false;
    *value = isInteger ? static_cast<double>(integer) : real;
    return true;
}

bool DefaultsStore::lookupString(const std::string& key, std::string* value) const
{
    const PropertyListObject* object = find(key);
    if (!object)
        return false;
    using Kind = PropertyListObject::Kind;
    switch (object->kind)
    {
    case Kind::String:
        *value = object->text;
        return true;
    case Kind::Data:
        value->assign(object->bytes.begin(), object->bytes.end());
        return true;
    case Kind::Boolean:
        *value = object->boolean ? "1" : "0";
        return true;
    case Kind::Integer:
        *value = formatNumber(object->integer);
        return true;
    // A value set as a float is formatted as one: 0.1f gives "0.1", where its double would give
    // "0.10000000149011612".
    case Kind::Real:
        *value = object->singlePrecision ? formatNumber(static_cast<float>(object->real)) : formatNumber(object->real);
        return true;
    default:
        return false;
    }
}

// Unlike lookupString, numbers and bools are not turned into text here; the lookup fails for them.
bool DefaultsStore::lookupData(const std::string& key, std::vector<unsigned char>* value) const
{
    const PropertyListObject* object = find(key);
    if (!object)
        return false;
    if (object->kind == PropertyListObject::Kind::Data)
        *value = object->bytes;
    else if (object->kind == PropertyListObject::Kind::String)
        value->assign(object->text.begin(), object->text.end());
    else
        return false;
    return true;
}

bool DefaultsStore::hasKey(const std::string& key) const
{
    return find(key) != nullptr;
}

void DefaultsStore::setBool(const std::string& key, bool value)
{
    store(key, PropertyListObject::makeBoolean(value));
}

void DefaultsStore::setInteger(const std::string& key, int value)
{
    store(key, PropertyListObject::makeInteger(value));
}

void DefaultsStore::setFloat(const std::string& key, float value)
{
    store(key, PropertyListObject::makeFloat(value));
}

void DefaultsStore::setDouble(const std::string& key, double value)
{
    store(key, PropertyListObject::makeReal(value));
}

void DefaultsStore::setString(const std::string& key, const std::string& value)
{
    store(key, PropertyListObject::makeString(value));
}

void DefaultsStore::setData(const std::string& key, const unsigned char* bytes, size_t size)
{
    store(key, PropertyListObject::makeData(bytes, size));
}

void DefaultsStore::removeKey(const std::string& key)
{
    // Removing a key that is not there changes nothing and causes no write.
    if (_values.erase(key) > 0)
        _dirty = true;
}

// Builds the snapshot before taking the mutex for the handover, so the writer is not held up by a
// large store. Copying pointers is enough because stored objects are never modified.
uint64_t DefaultsStore::synchronize()
{
    bool retry = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        retry = _lastWriteFailed;
        // With nothing new, the latest number already covers the current values, though that write
        // may still be waiting or running.
        if (!_dirty && !retry)
            return s_handedOver;
    }
    auto job = std::make_unique<WriteJob>();
    job->entries.reserve(_values.size());
    for (const auto& entry : _values)
        job->entries.emplace_back(entry.first, entry.second);
    job->fileWriter = s_fileWriter ? s_fileWriter : FileWriter(replaceFileAtomically);

    // A snapshot still waiting is older than this one and goes unwritten.
    std::unique_ptr<WriteJob> superseded;
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        superseded = std::move(_pending);
        // A replaced job's number is skipped: if 5 is replaced by 6, writtenThrough goes from 4 to
        // 6, which still satisfies a caller waiting for 5.
        number = job->number = ++s_handedOver;
        _pending = std::move(job);
        _lastWriteFailed = false;
        // A thread started here blocks on the mutex until this block ends, then finds the job
        // already in place, so it does not depend on the notification.
        if (!_writer.joinable())
            _writer = std::thread([this] { runWriter(); });
    }
    _wake.notify_one();
    _dirty = false;
    return number;
}

uint64_t DefaultsStore::writtenThrough()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return s_writtenThrough;
}

bool DefaultsStore::finishWriting()
{
    std::unique_lock<std::mutex> lock(_mutex);
    // Must not be called from the notifier: _writing stays set until the notifier returns, so the
    // wait would never end.
    _idle.wait(lock, [this] { return !_pending && !_writing; });
    return !_lastWriteFailed;
}

std::vector<DefaultsStore::WriteOutcome> DefaultsStore::takeWriteOutcomes()
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<WriteOutcome> outcomes;
    outcomes.swap(_outcomes);
    return outcomes;
}

// Holds the mutex except while writing and while notifying, so the main thread can hand over a
// newer snapshot during a slow write.
void DefaultsStore::runWriter()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;)
    {
        _wake.wait(lock, [this] { return _stopping || _pending; });
        // A pending job is taken before a stop is obeyed, so stopping does not drop it.
        if (!_pending)
            return;
        std::unique_ptr<WriteJob> job = std::move(_pending);
        _writing = true;
        lock.unlock();

        const int error = write(*job);
        const uint64_t number = job->number;
        // Drops the snapshot before locking, since it may hold the last reference to values
        // changed or removed meanwhile.
        job.reset();

        lock.lock();
        // Nobody may be collecting them: only the latest are kept.
        if (_outcomes.size() >= kKeptOutcomes)
            _outcomes.erase(_outcomes.begin());
        _outcomes.push_back(WriteOutcome{error == 0, error});
        _lastWriteFailed = error != 0;
        if (error == 0)
            s_writtenThrough = number;
        // Released so that the notifier's work can take the mutex, for instance through
        // takeWriteOutcomes.
        lock.unlock();
        notifyOutcome();
        lock.lock();
        // Cleared after the notifier has run, so finishWriting returns with the notification done
        // as well. With another job pending the store is not idle, and the loop goes straight on
        // to it.
        _writing = false;
        if (!_pending)
            _idle.notify_all();
    }
}

// Runs without the mutex: it reads the constant path and the job, which belongs to the writer. The
// folders are checked at each write, so one deleted while the program runs is made again.
int DefaultsStore::write(const WriteJob& job) const
{
    if (const int error = makeParentDirectories(_filePath))
    {
        log("DefaultsStore: cannot create the folder of %s: %s", _filePath.c_str(), std::strerror(error));
        return error;
    }
    return job.fileWriter(_filePath, PropertyList::serializeDictionary(job.entries));
}

} // namespace kiln
