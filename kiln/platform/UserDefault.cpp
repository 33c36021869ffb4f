/*
 * Offers typed settings by key, kept in DefaultsStore, and moves values out of an older XML file
 * as they are used. A getter looks in the XML file first; a value found there is stored, flushed
 * and taken out of the file, otherwise the store or the default answers. Setters and deletion drop
 * the XML entry too, so an old value cannot hide the store's. Flushing asks the store to write,
 * and the outcomes return through the director's scheduler to the observer and the callbacks
 * waiting on a write. The XML path is set by getInstance, and until then the file counts as
 * missing.
 */
#include "platform/UserDefault.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tinyxml2.h>
#include <vector>

#include "base/Base64.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "platform/FileUtils.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/HostServices.h"
#include "platform/linux/PropertyList.h"

namespace kiln {

// Null while no instance exists. Functions already posted to a scheduler test it before they
// deliver outcomes.
UserDefault* UserDefault::_userDefault = nullptr;
std::string UserDefault::_filePath;
// destroyInstance leaves the path and this flag alone, so a later instance uses the same path.
bool UserDefault::_isFilePathInitialized = false;

namespace {

constexpr const char* kLegacyFileName = "UserDefault.xml";

// The legacy entry for the key, parsed into `document`, or null. Finding the
// root without entries deletes the file.
tinyxml2::XMLElement* findLegacyEntry(const char* key, tinyxml2::XMLDocument* document)
{
    // A null key ends here, which lets the getters pass one on unchecked and fall back to their
    // default.
    if (!key || !UserDefault::isXMLFileExist())
        return nullptr;
    const std::string& path = UserDefault::getXMLFilePath();
    FileUtils* fileUtils = FileUtils::getInstance();
    const std::string text = fileUtils->getStringFromFile(path);
    if (text.empty())
    {
        log("can not read xml file: %s", path.c_str());
        return nullptr;
    }
    // A document that does not parse to its end has no trustworthy root: a
    // save of a partial tree would drop the entries after the fault.
    tinyxml2::XMLElement* root = document->Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS
                                     ? document->RootElement()
                                     : nullptr;
    if (!root)
    {
        log("read root node error: %s", path.c_str());
        return nullptr;
    }
    tinyxml2::XMLElement* entry = root->FirstChildElement();
    if (!entry)
    {
        if (!fileUtils->removeFile(path))
            log("UserDefault: cannot delete the empty legacy file %s", path.c_str());
        return nullptr;
    }
    // Keys are the element names directly under the root, and the first match wins. The element
    // belongs to `document`, so it is usable only while that document lives.
    for (; entry; entry = entry->NextSiblingElement())
    {
        if (std::strcmp(entry->Name(), key) == 0)
            return entry;
    }
    return nullptr;
}

// Takes the entry out of its document and rewrites the legacy file without
// it. The file is replaced as a whole so that a crash mid-write cannot cost
// the entries not yet migrated.
void removeLegacyEntry(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* entry)
{
    if (!entry)
        return;
    // DeleteChild frees the element, so neither `entry` nor text taken from it may be used after
    // this.
    entry->Parent()->DeleteChild(entry);
    tinyxml2::XMLPrinter printer(nullptr, false);
    document->Print(&printer);
    // CStrSize counts the terminating null, which must not end up in the file.
    const std::string text(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
    // Removing the last entry leaves a bare root, which the next findLegacyEntry deletes along
    // with the file.
    HostServices::writeFileAtomically(UserDefault::getXMLFilePath(), text);
}

void dropLegacyEntry(const char* key)
{
    tinyxml2::XMLDocument document;
    // The document has to be declared here and outlive the lookup, because the entry found is a
    // node inside it.
    removeLegacyEntry(&document, findLegacyEntry(key, &document));
}

// The getter's legacy step. When the key has an entry with content,
// `convert` turns the content's text into the getter's type (false when it
// cannot, which leaves the entry where it is) and `migrate` stores the
// value; the entry then leaves the file. True when `value` came from there.
template <typename Value, typename Convert, typename Migrate>
bool takeLegacyValue(const char* key, Value* value, Convert convert, Migrate migrate)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* entry = findLegacyEntry(key, &document);
    if (!entry)
        return false;
    const tinyxml2::XMLNode* content = entry->FirstChild();
    if (!content)
    {
        // An entry without content has no value to move, so it is dropped and the getter goes on
        // to the store.
        removeLegacyEntry(&document, entry);
        return false;
    }
    const char* text = content->Value() ? content->Value() : "";
    if (!convert(text, value))
        return false;
    // The setter called here drops the entry from the file through a document of its own. `entry`
    // stays valid because it belongs to this function's document.
    migrate(*value);
    removeLegacyEntry(&document, entry);
    return true;
}

// A key the store cannot write back unchanged is refused rather than
// stored under a different name.
bool refuseKey(const char* key, const char* operation)
{
    // Tested first, because canHoldText and the log line below it both use the key's text. True
    // means refused, and the caller must return without touching the store.
    if (!key)
    {
        log("UserDefault: %s needs a key, got null", operation);
        return true;
    }
    if (!PropertyList::canHoldText(key))
    {
        log("UserDefault: %s refuses the key \"%s\": it holds what an XML file cannot", operation,
            PropertyList::shownText(key).c_str());
        return true;
    }
    return false;
}

} // namespace

UserDefault* UserDefault::getInstance()
{
    if (!_userDefault)
    {
        // Has to run before the first lookup: with an empty path isXMLFileExist answers false and
        // no old value would be found.
        initXMLFilePath();
        // Gives null when memory runs out, in which case the next call tries again.
        _userDefault = new (std::nothrow) UserDefault();
    }
    return _userDefault;
}

UserDefault* UserDefault::sharedUserDefault()
{
    return getInstance();
}

void UserDefault::destroyInstance()
{
    delete _userDefault;
    // Cleared so that getInstance can build a new object and delivery functions still queued find
    // nothing to call.
    _userDefault = nullptr;
}

void UserDefault::purgeSharedUserDefault()
{
    destroyInstance();
}

UserDefault::~UserDefault()
{
    DefaultsStore* store = DefaultsStore::getInstance();
    // Last chance to hand changed values to the store for writing. Callbacks still waiting from
    // flushThen are not run here and go with the object.
    store->synchronize();
    store->finishWriting();
    if (_scheduler)
    {
        // The notifier holds a plain pointer to the scheduler, so it must be taken away before the
        // reference that keeps the scheduler alive is released.
        DefaultsStore::setOutcomeNotifier(nullptr);
        _scheduler->release();
    }
}

bool UserDefault::isXMLFileExist()
{
    FileUtils* fileUtils = FileUtils::getInstance();
    return !_filePath.empty() && fileUtils && fileUtils->isFileExist(_filePath);
}

const std::string& UserDefault::getXMLFilePath()
{
    return _filePath;
}

void UserDefault::initXMLFilePath()
{
    if (_isFilePathInitialized)
        return;
    _filePath = HostServices::getCachesDirectory() + "/" + kLegacyFileName;
    _isFilePathInitialized = true;
}

bool UserDefault::createXMLFile()
{
    // Creates nothing: the XML file is only read, shrunk or deleted here, and new values go to
    // DefaultsStore.
    return false;
}

bool UserDefault::getBoolForKey(const char* key)
{
    return getBoolForKey(key, false);
}

bool UserDefault::getBoolForKey(const char* key, bool defaultValue)
{
    bool value = false;
    // Only the exact text "true" counts as true, so "1" or "TRUE" migrates as false.
    auto convert = [](const char* text, bool* converted) {
        *converted = std::strcmp(text, "true") == 0;
        return true;
    };
    // The setter puts the value in the store and flush asks for it to be written straight away,
    // since the XML file no longer holds it afterwards.
    if (takeLegacyValue(key, &value, convert, [this, key](bool migrated) {
            setBoolForKey(key, migrated);
            flush();
        }))
        return value;
    // The parameter is the function's own copy and doubles as the result: the lookup writes over
    // it, and what it leaves alone is returned as the default.
    if (key)
        DefaultsStore::getInstance()->lookupBool(key, &defaultValue);
    return defaultValue;
}

int UserDefault::getIntegerForKey(const char* key)
{
    return getIntegerForKey(key, 0);
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue)
{
    int value = 0;
    // Conversion does not fail: "12abc" migrates as 12 and text without a leading number as 0, not
    // as the caller's default.
    auto convert = [](const char* text, int* converted) {
        *converted = std::atoi(text);
        return true;
    };
    if (takeLegacyValue(key, &value, convert, [this, key](int migrated) {
            setIntegerForKey(key, migrated);
            flush();
        }))
        return value;
    if (key)
        DefaultsStore::getInstance()->lookupInteger(key, &defaultValue);
    return defaultValue;
}

float UserDefault::getFloatForKey(const char* key)
{
    return getFloatForKey(key, 0.0f);
}

float UserDefault::getFloatForKey(const char* key, float defaultValue)
{
    float value = 0.0f;
    // Parsed as a double and then narrowed; text that is not a number migrates as 0.
    auto convert = [](const char* text, float* converted) {
        *converted = static_cast<float>(std::atof(text));
        return true;
    };
    if (takeLegacyValue(key, &value, convert, [this, key](float migrated) {
            setFloatForKey(key, migrated);
            flush();
        }))
        return value;
    if (key)
        DefaultsStore::getInstance()->lookupFloat(key, &defaultValue);
    return defaultValue;
}

double UserDefault::getDoubleForKey(const char* key)
{
    return getDoubleForKey(key, 0.0);
}

double UserDefault::getDoubleForKey(const char* key, double defaultValue)
{
    double value = 0.0;
    // Keeps the full precision of the parsed text, where the float getter narrows it.
    auto convert = [](const char* text, double* converted) {
        *converted = std::atof(text);
        return true;
    };
    if (takeLegacyValue(key, &value, convert, [this, key](double migrated) {
            setDoubleForKey(key, migrated);
            flush();
        }))
        return value;
    if (key)
        DefaultsStore::getInstance()->lookupDouble(key, &defaultValue);
    return defaultValue;
}

std::string UserDefault::getStringForKey(const char* key)
{
    return getStringForKey(key, std::string());
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue)
{
    std::string value;
    auto convert = [](const char* text, std::string* converted) {
        *converted = text;
        return true;
    };
    // An empty XML element has no content node, so an empty string is not migrated: its entry is
    // dropped and the store or the default answers.
    if (takeLegacyValue(key, &value, convert, [this, key](const std::string& migrated) {
            setStringForKey(key, migrated);
            flush();
        }))
        return value;
    if (key && DefaultsStore::getInstance()->lookupString(key, &value))
        return value;
    return defaultValue;
}

Data UserDefault::getDataForKey(const char* key)
{
    return getDataForKey(key, Data::Null);
}

Data UserDefault::getDataForKey(const char* key, const Data& defaultValue)
{
    Data value;
    auto convert = [](const char* text, Data* converted) {
        unsigned char* decoded = nullptr;
        const int size = base64Decode(reinterpret_cast<const unsigned char*>(text),
                                      static_cast<unsigned int>(std::strlen(text)), &decoded);
        // False leaves the entry in the file, so text that does not decode is tried again at the
        // next read, while this call goes on to the store.
        if (!decoded)
            return false;
        // Copied so that the decoder's buffer can be freed here and `converted` owns its own
        // bytes.
        converted->copy(decoded, size);
        std::free(decoded);
        return true;
    };
    if (takeLegacyValue(key, &value, convert, [this, key](const Data& migrated) {
            setDataForKey(key, migrated);
            flush();
        }))
        return value;
    std::vector<unsigned char> bytes;
    if (key && DefaultsStore::getInstance()->lookupData(key, &bytes))
    {
        // `bytes` ends with this function, so the result needs a copy.
        value.copy(bytes.data(), static_cast<ssize_t>(bytes.size()));
        return value;
    }
    return defaultValue;
}

// Like the other setters, this changes the store without flushing; callers that want the value
// written ask for it with flush or flushThen.
void UserDefault::setBoolForKey(const char* key, bool value)
{
    if (refuseKey(key, "setBoolForKey"))
        return;
    // Needed because getters look in the XML file first: an entry left there would be returned
    // instead of the new value and then stored over it.
    dropLegacyEntry(key);
    DefaultsStore::getInstance()->setBool(key, value);
}

void UserDefault::setIntegerForKey(const char* key, int value)
{
    if (refuseKey(key, "setIntegerForKey"))
        return;
    dropLegacyEntry(key);
    DefaultsStore::getInstance()->setInteger(key, value);
}

void UserDefault::setFloatForKey(const char* key, float value)
{
    if (refuseKey(key, "setFloatForKey"))
        return;
    dropLegacyEntry(key);
    DefaultsStore::getInstance()->setFloat(key, value);
}

void UserDefault::setDoubleForKey(const char* key, double value)
{
    if (refuseKey(key, "setDoubleForKey"))
        return;
    // The refusal test comes before this, so a refused key leaves both the XML file and the store
    // unchanged.
    dropLegacyEntry(key);
    DefaultsStore::getInstance()->setDouble(key, value);
}

void UserDefault::setStringForKey(const char* key, const std::string& value)
{
    if (refuseKey(key, "setStringForKey"))
        return;
    dropLegacyEntry(key);
    DefaultsStore::getInstance()->setString(key, value);
}

void UserDefault::setDataForKey(const char* key, const Data& value)
{
    if (refuseKey(key, "setDataForKey"))
        return;
    dropLegacyEntry(key);
    DefaultsStore::getInstance()->setData(key, value.getBytes(), static_cast<size_t>(value.getSize()));
}

void UserDefault::flush()
{
    // Reports earlier writes first, then makes sure the notifier posts to the current scheduler
    // before a new write is asked for. Without a director there may be no notifier, and outcomes
    // then wait for the next flush to collect them here.
    deliverWriteOutcomes();
    listenOnScheduler();
    DefaultsStore::getInstance()->synchronize();
}

void UserDefault::flushThen(std::function<void()> written)
{
    deliverWriteOutcomes();
    listenOnScheduler();
    // The number returned stands for this write; the callback is due once writtenThrough reaches
    // it.
    const uint64_t write = DefaultsStore::getInstance()->synchronize();
    if (written)
        _afterWrites.emplace_back(write, std::move(written));
    // Covers a write that is already done, so the callback may run before flushThen returns.
    runWrittenCallbacks();
}

void UserDefault::runWrittenCallbacks()
{
    const uint64_t written = DefaultsStore::getInstance()->writtenThrough();
    std::vector<std::function<void()>> due;
    auto waiting = _afterWrites.begin();
    // Relies on the list being in order of write number, which appending keeps as long as the
    // numbers do not fall. With callbacks under 4, 5 and 7 and writes done through 5, the first
    // two are due.
    for (; waiting != _afterWrites.end() && waiting->first <= written; ++waiting)
        due.push_back(std::move(waiting->second));
    // Erased before any callback runs, so a nested call from one of them cannot find and run the
    // same callbacks again.
    _afterWrites.erase(_afterWrites.begin(), waiting);
    // A callback may flush again, which adds to the list.
    for (auto& callback : due)
        callback();
}

void UserDefault::setWriteObserver(WriteObserver observer)
{
    _writeObserver = std::move(observer);
    // Connects at once, so outcomes can arrive without waiting for the next flush.
    listenOnScheduler();
}

std::string UserDefault::getUnreadableFileKeptAs() const
{
    return DefaultsStore::getInstance()->getUnreadableFileKeptAs();
}

void UserDefault::deliverWriteOutcomes()
{
    DefaultsStore* store = DefaultsStore::getInstance();
    // Taking the outcomes removes them from the store even when no observer is set, so an observer
    // installed later does not hear of them.
    for (const DefaultsStore::WriteOutcome& written : store->takeWriteOutcomes())
    {
        if (!_writeObserver)
            continue;
        WriteOutcome outcome;
        outcome.written = written.written;
        if (!written.written)
            outcome.reason = std::strerror(written.error);
        outcome.path = DefaultsStore::getFilePath();
        _writeObserver(outcome);
    }
    // Runs after the loop, so the observer hears of a write before the callbacks waiting on it
    // run.
    runWrittenCallbacks();
}

void UserDefault::listenOnScheduler()
{
    // The director's scheduler of now: a director made after an earlier one
    // went (as tests do) has a scheduler of its own, and the old one is
    // never updated again.
    Scheduler* scheduler = Director::hasInstance() ? Director::getInstance()->getScheduler() : nullptr;
    if (!scheduler || scheduler == _scheduler)
        return;
    // Keeps the scheduler alive for as long as the notifier below holds its plain pointer; the
    // release comes when it is replaced or in the destructor.
    scheduler->retain();
    // The posted function finds whichever store object is current when it
    // runs; it holds nothing that could be gone by then.
    DefaultsStore::setOutcomeNotifier([scheduler] {
        // Hands delivery to the scheduler, so the observer and callbacks run there and not inside
        // the store's notifier call.
        scheduler->performFunctionInMainThread([] {
            if (_userDefault)
                _userDefault->deliverWriteOutcomes();
        });
    });
    // Only now is the old one no longer called.
    if (_scheduler)
        _scheduler->release();
    _scheduler = scheduler;
}

void UserDefault::deleteValueForKey(const char* key)
{
    if (refuseKey(key, "deleteValueForKey"))
        return;
    // Without this the next getter would find the old XML entry and put the deleted value back in
    // the store.
    dropLegacyEntry(key);
    DefaultsStore::getInstance()->removeKey(key);
    // Unlike the setters, deletion asks for the write itself.
    flush();
}

} // namespace kiln
