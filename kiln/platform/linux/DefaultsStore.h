#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/PropertyList.h"

namespace kiln {

// The per-user typed defaults behind the preferences store: one XML property
// list, by default $XDG_CONFIG_HOME/tolvarun/defaults.plist. Values live in
// memory. synchronize hands a snapshot of them to the store's own writer
// thread and returns at once; the writer serialises it and replaces the file
// all or nothing, so a kill at any moment leaves the last whole write.
// Changes that come while a write runs are written together by the next one.
// destroyInstance, and the end of the process, wait for the last write.
//
// A file that does not read as a dictionary property list (corrupt,
// truncated, empty) is kept as <file>.unreadable (.unreadable-1, -2, ...
// when that name is taken) and the store starts empty.
//
// The file is well-formed XML after every write, whatever was stored: a
// string whose text XML cannot hold (control characters, U+FFFE, U+FFFF,
// bytes that are not UTF-8) is written as data of its bytes, which other
// property-list readers take as they are; a key XML cannot hold has no form
// at all and is refused where it is set (UserDefault), and one read from an
// older file is not written back.
//
// Stored kinds and what the lookups make of them:
// - numbers (bool, int, float, double) answer every number lookup (a bool
//   is 1 or 0; reals are truncated toward zero for int) and the string
//   lookup with their decimal text ("1"/"0" for a bool);
// - strings and data are one kind to the lookups, bytes: they answer the
//   string and the data lookup with their bytes, and the number lookups when
//   those start with a number ("true"/"yes" count as 1 for bool). So a
//   string reads back the same whether the file held it as text or as data.
// A lookup that finds nothing usable returns false and leaves `value` alone.
//
// Main thread only, except where said otherwise.
class DefaultsStore
{
public:
    // How one write of the file ended.
    struct WriteOutcome
    {
        bool written = false;
        // The errno value of the step that failed; 0 when written.
        int error = 0;
    };

    // Puts `bytes` into the file at `path` all or nothing; returns 0, or
    // the errno value of the step that failed. Runs on the writer thread.
    using FileWriter = std::function<int(const std::string& path, const std::string& bytes)>;

    static DefaultsStore* getInstance();
    // Writes pending changes, waits for the writer and deletes the instance;
    // the next getInstance reads the file again.
    static void destroyInstance();
    // Moves the store's file (tests point it at a scratch path). The current
    // instance is written and destroyed first; an empty path goes back to the
    // default location.
    static void setFilePath(const std::string& path);
    static std::string getFilePath();

    // Replaces how the writer puts the file on disk, so a test can stage a
    // failing disk; an empty one puts back the atomic replacement. Used from
    // the next synchronize on.
    static void setFileWriter(FileWriter writer);
    // Called on the writer thread after each write, when its outcome is
    // ready for takeWriteOutcomes. It must only hand work to the main thread,
    // never wait for it. Once this returns, the previous notifier is not
    // called any more; an empty one stops the calls.
    static void setOutcomeNotifier(std::function<void()> notifier);

    bool lookupBool(const std::string& key, bool* value) const;
    bool lookupInteger(const std::string& key, int* value) const;
    bool lookupFloat(const std::string& key, float* value) const;
    bool lookupDouble(const std::string& key, double* value) const;
    bool lookupString(const std::string& key, std::string* value) const;
    bool lookupData(const std::string& key, std::vector<unsigned char>* value) const;
    bool hasKey(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, int value);
    void setFloat(const std::string& key, float value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setData(const std::string& key, const unsigned char* bytes, size_t size);
    void removeKey(const std::string& key);

    // Hands what the file lacks (the changes since the last call, or all of
    // the store again after a write that failed) to the writer thread and
    // returns without waiting for it. The snapshot shares the values. The
    // number returned names the write that holds every change made so far:
    // once writtenThrough() reaches it, they are all in the file.
    uint64_t synchronize();
    // Any thread: the number of the last write that put the file on disk
    // (the file and its folder flushed); writes end in the order they were
    // handed over, each holding the whole store. The numbers run on across
    // instances (an instance writes what it holds before it goes), so a
    // number taken from one stays meaningful for the next. 0 before any.
    uint64_t writtenThrough();
    // Waits until every write handed over has ended; false when the last
    // one failed, so the file lacks changes.
    bool finishWriting();
    // How the writes that ended since the last call went, oldest first.
    std::vector<WriteOutcome> takeWriteOutcomes();

    // Where the file found at start was kept because it could not be read
    // (the store then started empty): its .unreadable name, or its own path
    // when it could not be moved; empty when it read well or was missing.
    const std::string& getUnreadableFileKeptAs() const { return _unreadableKeptAs; }

private:
    using SharedObject = std::shared_ptr<const PropertyListObject>;

    // One write: the values as they were, and how to put them on disk.
    struct WriteJob
    {
        PropertyList::SharedEntries entries;
        FileWriter fileWriter;
        uint64_t number = 0;
    };

    explicit DefaultsStore(std::string filePath);
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    void load();
    void keepUnreadableFileAside();
    void store(const std::string& key, PropertyListObject value);
    const PropertyListObject* find(const std::string& key) const;
    // The number stored under the key: integers (and bools) exactly in
    // `integer`, every number in `real`.
    bool lookupNumber(const std::string& key, double* real, long long* integer, bool* isInteger) const;

    // The writer thread.
    void runWriter();
    int write(const WriteJob& job) const;

    const std::string _filePath;
    std::map<std::string, SharedObject> _values;
    bool _dirty = false;
    std::string _unreadableKeptAs;

    // Shared with the writer thread.
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::unique_ptr<WriteJob> _pending;
    bool _writing = false;
    bool _stopping = false;
    bool _lastWriteFailed = false;
    std::vector<WriteOutcome> _outcomes;
    // Started by the first write, so that a store only read starts no thread
    // (and a process may fork while it has one that only reads).
    std::thread _writer;
};

} // namespace kiln
