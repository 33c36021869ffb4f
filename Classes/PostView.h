#pragma once

#include <string>

#include "2d/Layer.h"
#include "ui/UIEditBox/UIEditBox.h"

#include "other/NodeLifetime.h"

class LoadingLayer;
class TolvLoadSprite;

namespace kiln {
class Event;
class Sprite;
class Touch;
namespace network {
class HttpClient;
class HttpResponse;
}
}

// The modal dialog that posts one saved circuit to the Vitrel service: its
// thumbnail, a name box and a description box. Posting uploads the
// thumbnail as a JPEG, then sends the service's image id with the name and
// the description, both requests carrying the token the login stored. A
// busy overlay covers the dialog meanwhile; success slides the dialog away,
// any failure shakes the form. Touches never reach what lies beneath it.
class PostView : public kiln::Layer, public kiln::ui::EditBoxDelegate
{
public:
    // The credential-store item the login keeps the token in.
    static constexpr const char* kCredentialService = "tolvarun";
    static constexpr const char* kTokenItem = "token";
    static constexpr const char* kImageEndpoint = "set_image.asp";
    static constexpr const char* kCircuitEndpoint = "set_circuit.asp";

    // The dialog for the list entry, autoreleased; null for a null entry or
    // when the layer cannot be initialised. The caller adds it on top.
    static PostView* create(TolvLoadSprite* entry);

    PostView() = default;
    ~PostView() override;

    virtual bool init(TolvLoadSprite* entry);
    // An emptied name box gets back the name it showed when the dialog opened.
    void editBoxReturn(kiln::ui::EditBox* box) override;

    // Percent-encoding of a form value (see FormEncoding).
    static std::string encode(const std::string& text);
    // Replaces every occurrence of `search`, left to right, going on after
    // each replacement; an empty search text replaces nothing.
    static void replace(std::string& text, const std::string& search, const std::string& replacement);
    // Whether the touch lies on the event's current target.
    static bool touchIn(kiln::Touch* touch, kiln::Event* event);
    // The image id as the circuit request carries it: integral ids as plain
    // digits, any other number with every digit it needs.
    static std::string formatImageId(double imageId);

    // Starts the post: the overlay goes on, then, once the token has been
    // read from the credential store, the upload is sent; the form shakes
    // at once when there is no thumbnail to upload.
    void startPost();
    // The failure feedback: the form shakes, then the overlay goes off.
    void actionError();
    void onHttpRequestCompleted(kiln::network::HttpClient* client, kiln::network::HttpResponse* response);
    void onHttpRequestCompleted2(kiln::network::HttpClient* client, kiln::network::HttpResponse* response);

    kiln::Layer* getFormLayer() const { return _formLayer; }
    kiln::Sprite* getCloseButton() const { return _closeButton; }
    kiln::Sprite* getPostButton() const { return _postButton; }
    kiln::ui::EditBox* getNameBox() const { return _nameBox; }
    kiln::ui::EditBox* getDescriptionBox() const { return _descriptionBox; }
    kiln::Sprite* getThumbnail() const { return _thumbnail; }
    LoadingLayer* getLoadingLayer() const { return _loadingLayer; }
    const std::string& getToken() const { return _token; }

private:
    void addDecoration(const kiln::Size& visible);
    void addForm(const kiln::Size& visible);
    void addThumbnail(const kiln::Size& visible);
    void registerListeners();
    void onButtonReleased(kiln::Sprite* button);
    // The thumbnail as JPEG bytes; empty when it is missing or unreadable.
    std::string thumbnailJpeg() const;
    // Sends the upload with the token read by startPost.
    void uploadThumbnail(const std::string& jpeg);
    std::string tokenHeader() const;
    // True when the reply is a JSON object whose "result" is "success" (and,
    // when imageId is asked for, whose "imageid" is a number, stored there).
    bool readReply(kiln::network::HttpResponse* response, double* imageId) const;
    void sendCircuit(double imageId);
    void slideAway();

    std::string _token;
    TolvLoadSprite* _entry = nullptr;
    std::string _circuitId;
    // The name the name box showed when the dialog opened.
    std::string _openingName;
    kiln::Layer* _formLayer = nullptr;
    kiln::Sprite* _closeButton = nullptr;
    kiln::Sprite* _postButton = nullptr;
    kiln::Sprite* _thumbnail = nullptr;
    kiln::ui::EditBox* _nameBox = nullptr;
    kiln::ui::EditBox* _descriptionBox = nullptr;
    std::string _nameText;
    std::string _descriptionText;
    LoadingLayer* _loadingLayer = nullptr;
    // The token's answer comes at a later frame; a closed dialog gets none.
    NodeLifetime _lifetime;
};
