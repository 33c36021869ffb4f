#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Data.h"

namespace kiln {

class Scheduler;

// Small settings that outlive the process: booleans, integers, floats,
// doubles, strings and byte buffers under UTF-8 keys, kept in the per-user
// defaults store. Values that an older build left in "UserDefault.xml" in the
// Caches directory move over key by key: the first read of a key takes its
// entry out of that file, every write or deletion of a key drops its entry,
// and the file goes once no entry is left.
//
// Setters do not write to disk; flush and deleteValueForKey hand the whole
// store to a writer thread of its own, which replaces the store's file all or
// nothing without holding up the frame; destroyInstance waits for the last
// write. How each write ended comes back on the main thread, to the write
// observer, and flushThen tells when a change is on disk. Main thread only.
//
// Every value given reads back as given, the file is well-formed XML after
// every write whatever the strings hold, and other property-list readers can
// read it: a string XML cannot hold as text (control characters, U+FFFE,
// U+FFFF, bytes that are not UTF-8) is kept in the file as data of its bytes,
// and reads back as the same string here. Keys have no such second form: one
// XML cannot hold is refused where it is given, with one log line.
class UserDefault
{
public:
    // How one write of the store's file ended.
    struct WriteOutcome
    {
        bool written = false;
        // Why it failed, as the system says it ("No space left on device");
        // empty when written.
        std::string reason;
        // The store's file.
        std::string path;
    };
    using WriteObserver = std::function<void(const WriteOutcome& outcome)>;

    // The instance, created on first use (which also fixes the legacy path
    // for the rest of the process).
    static UserDefault* getInstance();
    // Deprecated spelling of getInstance.
    static UserDefault* sharedUserDefault();
    // Writes pending changes and deletes the instance; a later getInstance
    // makes a new one. The legacy path stays as computed.
    static void destroyInstance();
    // Deprecated spelling of destroyInstance.
    static void purgeSharedUserDefault();

    // Whether the legacy XML file exists.
    static bool isXMLFileExist();
    // "<Caches directory>/UserDefault.xml"; empty before the first getInstance.
    static const std::string& getXMLFilePath();

    // Getters: a legacy entry for the key wins (and migrates); else the
    // store's value; else the default. A null key gives the default.
    bool getBoolForKey(const char* key);
    virtual bool getBoolForKey(const char* key, bool defaultValue);
    int getIntegerForKey(const char* key);
    virtual int getIntegerForKey(const char* key, int defaultValue);
    float getFloatForKey(const char* key);
    virtual float getFloatForKey(const char* key, float defaultValue);
    double getDoubleForKey(const char* key);
    virtual double getDoubleForKey(const char* key, double defaultValue);
    std::string getStringForKey(const char* key);
    virtual std::string getStringForKey(const char* key, const std::string& defaultValue);
    Data getDataForKey(const char* key);
    virtual Data getDataForKey(const char* key, const Data& defaultValue);

    // Setters: drop the key's legacy entry, then store the value (in memory
    // until the next flush). A null key is refused with a log line.
    virtual void setBoolForKey(const char* key, bool value);
    virtual void setIntegerForKey(const char* key, int value);
    virtual void setFloatForKey(const char* key, float value);
    virtual void setDoubleForKey(const char* key, double value);
    virtual void setStringForKey(const char* key, const std::string& value);
    virtual void setDataForKey(const char* key, const Data& value);

    // Hands pending changes to the writer and returns at once. A write that
    // fails (logged, and told to the observer) leaves the file as it was; the
    // next flush writes the whole store again.
    virtual void flush();
    // Flushes, and calls `written` on the main thread once every change made
    // so far is on disk (the file and its folder flushed): from the
    // scheduler's update after that write, or from a later flush, or at once
    // when the file already holds them. After a failed write it waits for the
    // next write that succeeds; callbacks still waiting when the instance
    // goes are dropped, never called.
    void flushThen(std::function<void()> written);
    // Removes the key from the store and from the legacy file, so the value
    // cannot return from there, then flushes.
    virtual void deleteValueForKey(const char* key);

    // Tells `observer` how each write ends from now on, on the main thread:
    // through the director's scheduler at its next update, or at the next
    // flush when there is no director. The writes of destroyInstance are
    // only logged.
    void setWriteObserver(WriteObserver observer);
    // Where the store's file was kept because it could not be read when the
    // store started (it then started empty): the kept file's path, or the
    // file's own path when it could not be moved; empty when it read well or
    // did not exist.
    std::string getUnreadableFileKeptAs() const;

protected:
    UserDefault() = default;
    virtual ~UserDefault();

private:
    UserDefault(const UserDefault&) = delete;
    UserDefault& operator=(const UserDefault&) = delete;

    // Outcomes that have come in, to the observer; then the flushThen
    // callbacks whose changes are on disk.
    void deliverWriteOutcomes();
    void runWrittenCallbacks();
    // Has the writer wake the director's scheduler after each write.
    void listenOnScheduler();

    static void initXMLFilePath();
    // Legacy files are only ever read and shrunk, never made.
    static bool createXMLFile();

    WriteObserver _writeObserver;
    // flushThen's callbacks, by the number of the write they wait for, in
    // the order they were given (which is the order of the numbers).
    std::vector<std::pair<uint64_t, std::function<void()>>> _afterWrites;
    // Retained while the writer may post to it.
    Scheduler* _scheduler = nullptr;

    static UserDefault* _userDefault;
    static std::string _filePath;
    static bool _isFilePathInitialized;
};

} // namespace kiln
