/*
 * Builds the modal dialog that posts one stored circuit to the posting service, and runs the chain
 * of requests behind its post button. A press copies the texts and turns the thumbnail into JPEG
 * bytes, then fetches the token asynchronously. The picture is uploaded first, because the image
 * id in its reply goes into the second request, which carries the name and description. A good
 * second reply slides the dialog away. A step that fails ends in actionError, which shakes the
 * form and lifts the overlay for another try. The asynchronous answers are dropped once the dialog
 * is no longer running.
 */
#include "PostView.h"

#include <cmath>
#include <cstdio>
#include <new>

#include <picojson.h>

#include "2d/ActionEase.h"
#include "2d/CallFunc.h"
#include "2d/Label.h"
#include "2d/MoveTo.h"
#include "2d/RemoveSelf.h"
#include "2d/Sequence.h"
#include "2d/Sprite.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Log.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "platform/CredentialStore.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"

#include "CircuitStorage.h"
#include "LoadingLayer.h"
#include "StoredJson.h"
#include "TolvLoadSprite.h"
#include "other/AppSettings.h"
#include "other/FormEncoding.h"
#include "other/FormShake.h"
#include "other/HttpOutcome.h"
#include "other/ServiceRequest.h"
#include "other/TouchHit.h"

using kiln::Vec2;

namespace {

const char* const kHeaderImage = "res/vitrel_header.png";
const char* const kTitle = "Post to Vitrel";
const char* const kTitleFont = "fonts/Diamante-ExtraBold.ttf";
constexpr float kTitleFontSize = 27.0f;
// Measured down from the top edge, like kCloseInset, which is also taken from the right edge; the
// constants ending in Y count up from the bottom.
constexpr float kTitleFromTop = 55.0f;
const char* const kLineImage = "res/common_line.png";
constexpr float kUpperLineY = 640.0f;
constexpr float kLowerLineY = 110.0f;

const char* const kFormFont = "Hiragino Kaku Gothic ProN";
const char* const kRequiredText = "\xEF\xBC\x8A" "Required";
constexpr float kRequiredFontSize = 16.0f;
const kiln::Color3B kRequiredColour(190, 2, 22);
constexpr int kBoxFontSize = 20;
constexpr int kPlaceholderFontSize = 18;

const char* const kNameBoxImage = "res/vitrel_name.png";
const kiln::Size kNameBoxSize(400.0f, 44.5f);
constexpr float kNameBoxY = 325.0f;
constexpr int kNameMaxLength = 30;
const char* const kNamePlaceholder = "Circuit name";

const char* const kDescriptionBoxImage = "res/vitrel_description.png";
const kiln::Size kDescriptionBoxSize(400.0f, 150.5f);
constexpr float kDescriptionBoxY = 210.0f;
constexpr int kDescriptionMaxLength = 1000;
const char* const kDescriptionPlaceholder = "Description";

const char* const kPlaceholderImage = "res/noimage640.png";
const char* const kFrameImage = "res/frame640.png";
// The part of a picture that is shown, 320 by 240 from its corner. The placeholder is cut to the
// same rectangle, so the form looks alike with or without a thumbnail.
const kiln::Rect kThumbnailRect(0.0f, 0.0f, 320.0f, 240.0f);
constexpr float kThumbnailY = 500.0f;

const char* const kPostImage = "res/vitrel_post.png";
constexpr float kPostY = 55.0f;
const char* const kCloseImage = "res/common_close.png";
constexpr float kCloseInset = 49.5f;

constexpr float kSlideSeconds = 0.6f;

} // namespace

// Gives either an initialised, autoreleased dialog or null. The caller has to add it to a parent,
// or retain it, before the autorelease pool drains. A failed init is deleted here, and deleting
// the null of a failed allocation does nothing.
PostView* PostView::create(TolvLoadSprite* entry)
{
    auto* view = new (std::nothrow) PostView();
    if (view && view->init(entry))
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

PostView::~PostView() = default;

// The order in which children are added matters: later ones are drawn above earlier ones and are
// offered touches before them. It runs decoration, form, post button, overlay, close button.
bool PostView::init(TolvLoadSprite* entry)
{
    if (!entry)
    {
        kiln::log("PostView: no list entry to post");
        return false;
    }
    if (!Layer::init())
        return false;
    // Both are set before addForm, which reads the entry's name label and builds the thumbnail's
    // path from the identifier.
    _entry = entry;
    _circuitId = entry->circuitId;

    const kiln::Size visible = kiln::Director::getInstance()->getVisibleSize();
    addDecoration(visible);
    addForm(visible);

    _postButton = kiln::Sprite::create(kPostImage);
    if (_postButton)
    {
        _postButton->setPosition(visible.width / 2, kPostY);
        addChild(_postButton);
    }

    // Added after the post button, so that while the overlay is on it swallows touches meant for
    // that button and a second post cannot start during the first.
    _loadingLayer = LoadingLayer::create();
    if (_loadingLayer)
        addChild(_loadingLayer);

    // Above the overlay, so the dialog can be closed while a request runs.
    _closeButton = kiln::Sprite::create(kCloseImage);
    if (_closeButton)
    {
        _closeButton->setPosition(visible.width - kCloseInset, visible.height - kCloseInset);
        addChild(_closeButton);
    }

    // Comes last because it attaches listeners to the two buttons, and skips one whose image could
    // not be loaded.
    registerListeners();
    return true;
}

void PostView::addDecoration(const kiln::Size& visible)
{
    addChild(kiln::LayerColor::create(kiln::Color4B(34, 34, 34, 255)));

    if (kiln::Sprite* header = kiln::Sprite::create(kHeaderImage))
    {
        // Half the picture's height below the top puts its upper edge flush with the screen: in a
        // view 768 high, a header 100 high is centred at 718.
        header->setPosition(visible.width / 2, visible.height - header->getContentSize().height / 2);
        addChild(header);
    }

    if (kiln::Label* title = kiln::Label::createWithTTF(kTitle, kTitleFont, kTitleFontSize))
    {
        title->setPosition(visible.width / 2, visible.height - kTitleFromTop);
        title->setColor(kiln::Color3B::WHITE);
        addChild(title);
    }

    for (float y : {kUpperLineY, kLowerLineY})
    {
        if (kiln::Sprite* line = kiln::Sprite::create(kLineImage))
        {
            line->setPosition(visible.width / 2, y);
            addChild(line);
        }
    }
}

void PostView::addForm(const kiln::Size& visible)
{
    // The form has a layer of its own so that actionError can shake the fields and thumbnail while
    // the header, lines and buttons stand still.
    _formLayer = kiln::Layer::create();
    addChild(_formLayer);
    const float centreX = visible.width / 2;

    if (kiln::Label* required = kiln::Label::createWithSystemFont(kRequiredText, kFormFont, kRequiredFontSize))
    {
        required->setColor(kRequiredColour);
        // Anchored at its lower right corner: 200 is half the name box's width, so the right edges
        // line up, and 350 is just above the box's top at 325 + 22.25 = 347.25.
        required->setAnchorPoint(Vec2(1.0f, 0.0f));
        required->setPosition(centreX + 200.0f, 350.0f);
        _formLayer->addChild(required);
    }

    // Kept after the box is filled, because editBoxReturn puts it back when the name is left
    // empty. Line breaks in the list's label become spaces, as the box holds a single line. An
    // entry without a label gives an empty name.
    _openingName = _entry->nameLabel ? _entry->nameLabel->getString() : std::string();
    replace(_openingName, "\n", " ");

    _nameBox = kiln::ui::EditBox::create(kNameBoxSize, kNameBoxImage);
    if (_nameBox)
    {
        _nameBox->setPosition(Vec2(centreX, kNameBoxY));
        _nameBox->setFont(kFormFont, kBoxFontSize);
        _nameBox->setText(_openingName.c_str());
        _nameBox->setMaxLength(kNameMaxLength);
        _nameBox->setPlaceHolder(kNamePlaceholder);
        _nameBox->setPlaceholderFontSize(kPlaceholderFontSize);
        _nameBox->setReturnType(kiln::ui::EditBox::KeyboardReturnType::DONE);
        _nameBox->setInputMode(kiln::ui::EditBox::InputMode::SINGLE_LINE);
        // Only the name box reports to this dialog; the description may stay empty, so nothing has
        // to be restored there.
        _nameBox->setDelegate(this);
        _formLayer->addChild(_nameBox);
    }

    _descriptionBox = kiln::ui::EditBox::create(kDescriptionBoxSize, kDescriptionBoxImage);
    if (_descriptionBox)
    {
        _descriptionBox->setPosition(Vec2(centreX, kDescriptionBoxY));
        _descriptionBox->setFont(kFormFont, kBoxFontSize);
        _descriptionBox->setMaxLength(kDescriptionMaxLength);
        _descriptionBox->setPlaceHolder(kDescriptionPlaceholder);
        _descriptionBox->setPlaceholderFontSize(kPlaceholderFontSize);
        _descriptionBox->setInputMode(kiln::ui::EditBox::InputMode::ANY);
        _formLayer->addChild(_descriptionBox);
    }

    addThumbnail(visible);
}

void PostView::addThumbnail(const kiln::Size& visible)
{
    // The path is empty when the circuit's id is not a valid identifier; the placeholder is then
    // used, just as for a missing file.
    const std::string path = CircuitStorage::thumbnailPath(_circuitId, ".png");
    if (!path.empty() && kiln::FileUtils::getInstance()->isFileExist(path))
        _thumbnail = kiln::Sprite::create(path, kThumbnailRect);
    // A thumbnail that is there but not a readable image counts as missing.
    if (!_thumbnail)
        _thumbnail = kiln::Sprite::create(kPlaceholderImage, kThumbnailRect);
    if (!_thumbnail)
        return;
    _thumbnail->setPosition(visible.width / 2, kThumbnailY);
    _formLayer->addChild(_thumbnail);
    if (kiln::Sprite* frame = kiln::Sprite::create(kFrameImage))
    {
        // The frame is a child of the thumbnail, so its position counts from the thumbnail's own
        // corner: half of 320 by 240 is (160, 120), the centre.
        const kiln::Size size = _thumbnail->getContentSize();
        frame->setPosition(size.width / 2, size.height / 2);
        _thumbnail->addChild(frame);
    }
}

void PostView::registerListeners()
{
    kiln::EventDispatcher* dispatcher = getEventDispatcher();

    // Modal: a touch anywhere on the dialog goes no further.
    auto* modal = kiln::EventListenerTouchOneByOne::create();
    modal->setSwallowTouches(true);
    modal->onTouchBegan = [](kiln::Touch*, kiln::Event*) { return true; };
    dispatcher->addEventListenerWithSceneGraphPriority(modal, this);

    auto* button = kiln::EventListenerTouchOneByOne::create();
    // The buttons let the touch through; it then reaches the modal listener on the dialog, which
    // stops it there.
    button->setSwallowTouches(false);
    button->onTouchBegan = [](kiln::Touch* touch, kiln::Event* event) {
        if (!touchIn(touch, event))
            return false;
        event->getCurrentTarget()->setColor(kiln::Color3B::GRAY);
        return true;
    };
    // The tint follows the finger, so sliding off a button shows that releasing there will do
    // nothing, and sliding back arms it again.
    button->onTouchMoved = [](kiln::Touch* touch, kiln::Event* event) {
        event->getCurrentTarget()->setColor(touchIn(touch, event) ? kiln::Color3B::GRAY : kiln::Color3B::WHITE);
    };
    button->onTouchEnded = [this](kiln::Touch* touch, kiln::Event* event) {
        kiln::Node* target = event->getCurrentTarget();
        target->setColor(kiln::Color3B::WHITE);
        if (touchIn(touch, event))
            onButtonReleased(static_cast<kiln::Sprite*>(target));
    };
    button->onTouchCancelled = [](kiln::Touch*, kiln::Event* event) {
        event->getCurrentTarget()->setColor(kiln::Color3B::WHITE);
    };
    if (_postButton)
        dispatcher->addEventListenerWithSceneGraphPriority(button, _postButton);
    // A listener can be registered for one node only, so the second button takes a clone with the
    // same callbacks. Without a post button the original is still unused and goes to the close
    // button.
    if (_closeButton)
        dispatcher->addEventListenerWithSceneGraphPriority(_postButton ? button->clone() : button, _closeButton);
}

// Closing does not cancel a running request; the removal takes the dialog off the stage, and the
// reply handlers then see isRunning() false and stop.
void PostView::onButtonReleased(kiln::Sprite* button)
{
    if (button == _postButton)
        startPost();
    else if (button == _closeButton)
        runAction(kiln::RemoveSelf::create(true));
}

void PostView::editBoxReturn(kiln::ui::EditBox* box)
{
    // The second test covers a form without a name box, where a null box would equal the null
    // member.
    if (box == _nameBox && box && box->getText().empty())
        box->setText(_openingName.c_str());
}

std::string PostView::encode(const std::string& text)
{
    return FormEncoding::encode(text);
}

void PostView::replace(std::string& text, const std::string& search, const std::string& replacement)
{
    // An empty search text is found at every position, so the loop below would never end.
    if (search.empty())
        return;
    for (size_t at = text.find(search); at != std::string::npos; at = text.find(search, at))
    {
        text.replace(at, search.size(), replacement);
        // Continues behind the inserted text, so a replacement that contains the search text is
        // not replaced again: "a" to "aa" in "ba" gives "baa", the search resumes at 3 and ends.
        at += replacement.size();
    }
}

bool PostView::touchIn(kiln::Touch* touch, kiln::Event* event)
{
    return TouchHit::inCurrentTarget(touch, event);
}

std::string PostView::formatImageId(double imageId)
{
    // Ids are integers; written with six significant digits as a stream
    // would, an id of a million or more would arrive as "1e+06" and name
    // another image, so integral ids keep all their digits.
    constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53
    // Enough for both formats: an integer below 2^53 has at most 16 digits and a sign, and %.17g
    // needs at most 24 characters.
    char text[32];
    // 1234567 is written as "1234567". A fraction, a huge value or one that is not finite takes
    // the other branch, whose 17 significant digits identify a double exactly.
    if (std::isfinite(imageId) && std::trunc(imageId) == imageId && std::fabs(imageId) < kExactIntegerLimit)
        std::snprintf(text, sizeof text, "%.0f", imageId);
    else
        std::snprintf(text, sizeof text, "%.17g", imageId);
    return text;
}

void PostView::startPost()
{
    if (_loadingLayer)
        _loadingLayer->on();
    // Copied at the press, because sendCircuit needs them only after the upload has been answered;
    // both requests thus belong to the same press.
    _nameText = _nameBox ? _nameBox->getText() : std::string();
    _descriptionText = _descriptionBox ? _descriptionBox->getText() : std::string();

    const std::string jpeg = thumbnailJpeg();
    if (jpeg.empty())
    {
        // Nothing to upload: fail now rather than post a placeholder picture.
        actionError();
        return;
    }
    // The token is read off the main thread: the keyring may prompt first.
    kiln::CredentialStore* store = kiln::CredentialStore::getInstance();
    if (!store)
    {
        kiln::log("PostView: there is no credential store to read the token from");
        actionError();
        return;
    }
    // The picture's bytes are captured by value, since startPost has returned by the time the
    // answer comes.
    store->getItemAsync(kCredentialService, kTokenItem,
                        _lifetime.guard([this, jpeg](bool found, const std::string& token) {
                            // A dialog closed meanwhile sends nothing.
                            if (!isRunning())
                                return;
                            // An empty or missing token goes as the bare header.
                            _token = found ? token : std::string();
                            uploadThumbnail(jpeg);
                        }));
}

void PostView::uploadThumbnail(const std::string& jpeg)
{
    // The request holds the dialog until its reply has been handled, so a
    // reply after the dialog was closed finds it still there (and drops it).
    if (!ServiceRequest::post(kImageEndpoint, jpeg, {"Content-Type:image/jpg", tokenHeader()}, this,
                              httpresponse_selector(PostView::onHttpRequestCompleted)))
        actionError();
}

// Converts the stored PNG by way of a temporary .jpg beside it and returns that file's bytes. Each
// failure is logged and returns an empty string, which startPost takes as the sign to give up.
std::string PostView::thumbnailJpeg() const
{
    const std::string png = CircuitStorage::thumbnailPath(_circuitId, ".png");
    const std::string jpg = CircuitStorage::thumbnailPath(_circuitId, ".jpg");
    auto* files = kiln::FileUtils::getInstance();
    if (png.empty() || !files->isFileExist(png))
    {
        kiln::log("PostView: circuit \"%s\" has no thumbnail to post", _circuitId.c_str());
        return std::string();
    }
    kiln::Image image;
    if (!image.initWithImageFile(png))
    {
        kiln::log("PostView: cannot decode the thumbnail %s", png.c_str());
        return std::string();
    }
    // JPEG at quality 90; the alpha is dropped.
    if (!image.saveToFile(jpg, true))
    {
        kiln::log("PostView: cannot write %s", jpg.c_str());
        // A failed write may leave part of a file behind.
        files->removeFile(jpg);
        return std::string();
    }
    const kiln::Data data = files->getDataFromFile(jpg);
    // Removed before the result is checked, so the temporary file goes whether or not it could be
    // read.
    files->removeFile(jpg);
    if (data.isNull())
    {
        kiln::log("PostView: cannot read %s", jpg.c_str());
        return std::string();
    }
    // Built with an explicit length because JPEG data contains zero bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

std::string PostView::tokenHeader() const
{
    // The HTTP library drops a header line that ends at its colon; with a
    // semicolon it sends the header with an empty value, "x-token:".
    if (_token.empty())
        return "x-token;";
    return "x-token:" + _token;
}

// Accepts a reply only if it is a JSON object whose "result" is the string "success". With imageId
// given, a numeric "imageid" is required too, and the target is written only on success:
// {"result":"success"} passes for the second request but is refused for the upload.
bool PostView::readReply(kiln::network::HttpResponse* response, double* imageId) const
{
    if (!response || !response->isSucceed() || response->getResponseData()->empty())
        return false;
    const std::vector<char>& body = *response->getResponseData();
    // Text that does not parse, numbers beyond the double range among it,
    // reads as null: no object, a refusal.
    const picojson::value reply = StoredJson::parse(std::string(body.begin(), body.end()));
    if (!reply.is<picojson::object>())
        return false;
    const picojson::object& members = reply.get<picojson::object>();
    const auto result = members.find("result");
    // The type is tested before get, which fails on a value of another type.
    if (result == members.end() || !result->second.is<std::string>() ||
        result->second.get<std::string>() != "success")
        return false;
    if (!imageId)
        return true;
    const auto id = members.find("imageid");
    if (id == members.end() || !id->second.is<double>())
        return false;
    *imageId = id->second.get<double>();
    return true;
}

void PostView::onHttpRequestCompleted(kiln::network::HttpClient*, kiln::network::HttpResponse* response)
{
    // The request has kept the dialog alive, but once closed it must not go on to sendCircuit:
    // closing during the upload means the circuit itself is not posted.
    if (!isRunning())
        return;
    double imageId = 0.0;
    if (!readReply(response, &imageId))
    {
        kiln::log("PostView: the upload of circuit %s to %s%s failed (%s)", _circuitId.c_str(), g_sAPIPath.c_str(),
                  kImageEndpoint, HttpOutcome::describe(response).c_str());
        actionError();
        return;
    }
    sendCircuit(imageId);
}

void PostView::sendCircuit(double imageId)
{
    // The typed texts are encoded because a raw "&" or "=" in them would be read as the form's own
    // separators. With image id 42 the body ends in "&imageids=42".
    const std::string body = "circuitid=0&name=" + encode(_nameText) + "&text=" + encode(_descriptionText) +
                             "&imageids=" + formatImageId(imageId);
    if (!ServiceRequest::post(kCircuitEndpoint, body, {tokenHeader()}, this,
                              httpresponse_selector(PostView::onHttpRequestCompleted2)))
        actionError();
}

void PostView::onHttpRequestCompleted2(kiln::network::HttpClient*, kiln::network::HttpResponse* response)
{
    if (!isRunning())
        return;
    // Null, because this reply needs to carry no image id.
    if (!readReply(response, nullptr))
    {
        kiln::log("PostView: the post of circuit %s to %s%s failed (%s)", _circuitId.c_str(), g_sAPIPath.c_str(),
                  kCircuitEndpoint, HttpOutcome::describe(response).c_str());
        actionError();
        return;
    }
    slideAway();
}

// The overlay is left on, so the post button stays blocked during the slide. Moving up by the full
// visible height takes the dialog just out of view, and only then is it removed.
void PostView::slideAway()
{
    const float height = kiln::Director::getInstance()->getVisibleSize().height;
    runAction(kiln::Sequence::create(
        kiln::EaseExponentialOut::create(kiln::MoveTo::create(kSlideSeconds, Vec2(0.0f, height))),
        kiln::RemoveSelf::create(true), nullptr));
}

void PostView::actionError()
{
    if (!_formLayer)
        return;
    // Handed to the shake as an action instead of being called here, so the overlay is lifted as
    // part of that animation.
    kiln::CallFunc* overlayOff = kiln::CallFunc::create([this] {
        if (_loadingLayer)
            _loadingLayer->off();
    });
    runAction(FormShake::create(_formLayer, Vec2::ZERO, overlayOff));
}
