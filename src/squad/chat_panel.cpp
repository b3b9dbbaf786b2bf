// The squad chat panel: sending a typed line to the peers, showing lines, and
// opening and closing the panel with its signs.
#include "squad/chat_panel.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/anim/animator.h"
#include "engine/app/services.h"
#include "engine/audio/audio_source.h"
#include "engine/base/log.h"
#include "engine/resources/resources.h"
#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"
#include "net/crypto.h"
#include "squad/squad_rows.h"
#include "ui/wav_clip.h"

#include <algorithm>

namespace skv {

// Sends a typed chat line to the squad, shows lines in the panel, and opens and closes that panel.
// InputText shows the player's own line through DisplayInput, then encrypts and sends it.
// DisplayInput trims the list, adds a copy of the template, restacks the lines and lights the
// message sign when ChatPanelButton reports the panel closed; opening the panel puts the signs out
// again. ChatText keeps ":" out of the typed text because the sent line separates its fields with
// it.
std::string ChatText(std::string_view typed) {
    std::string text(typed);
    std::replace(text.begin(), text.end(), ':', ' ');
    return text;
}

// --- PlayerChatInput ---

void PlayerChatInput::Start() {
    if (Connection* c = Refs.Component<Connection>(*this, "MePlayer"))
        if (const auto gamer = c->GetGamer()) gamer_name = gamer->GamerName.value_or("");
}

void PlayerChatInput::InputText() {
    auto* field = Refs.Component<InputField>(*this, "input");
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    if (!field || !c || field->Value.empty()) return;
    // The name may have come after the panel started (a first login).
    if (gamer_name.empty())
        if (const auto gamer = c->GetGamer()) gamer_name = gamer->GamerName.value_or("");
    // With no name yet, the line can be neither labelled nor numbered, so it stays in the field
    // for another try.
    if (gamer_name.empty()) return;
    const std::string text = ChatText(field->Value);
    // Shown from here directly, so the player's own line does not depend on a peer sending it
    // back.
    DisplayInput(gamer_name, text, colors::Red, MsgStatus::NormalMsg);
    field->SetText("");
    const auto& cipher = c->LinkConfig().Cipher;
    if (!cipher) {
        SKV_LOG_WARN("chat: no cipher key is configured; the line is not sent");
        return;
    }
    // The second field is the line's id, name plus counter. For gamer "Ana", counter 3 and typed
    // "at 9:30" this gives "Ana:Ana3:at 9 30".
    const std::string plain =
        gamer_name + ":" + gamer_name + std::to_string(TxtCounter) + ":" + text;
    c->SendToClient("Txt:" + cipher->Encrypt(plain), false);
    // Advances only after a line is handed over for sending, so successive lines get different ids
    // until ResetTxtCounter starts again at 1.
    ++TxtCounter;
}

void PlayerChatInput::DisplayInput(const std::string& gamername, const std::string& msg,
                                   Color color, MsgStatus msgStatus) {
    auto* scroll = Refs.Component<Scrollbar>(*this, "VerticalScroll");
    if (scroll) scroll->Value = 0.0f;
    // Upwards to the newest line: this scroll view's normalised position is 0
    // at the end, so the velocity is negative.
    if (auto* view = Refs.Component<ScrollRect>(*this, "scrollRect")) view->Velocity = {0, -1000};
    GameObject* list = Refs.Get(*this, "PlayersChatsList");
    GameObject* templ = Refs.Get(*this, "LineTemplate");
    // Without the list or the template nothing is added, and the message sign is not lit either.
    if (!list || !templ) return;
    auto lines = squad::LiveChildren(*list);
    // At least 1, which also protects the unsigned subtraction below: the loop stops before i can
    // pass lines.size().
    const size_t keep = static_cast<size_t>(std::max(MaxLines, 1));
    // Makes room for the new line first. With 40 lines and MaxLines 40, one is destroyed and 39
    // remain, so the new line brings the list back to 40.
    for (size_t i = 0; lines.size() - i >= keep; ++i) GetScene().Destroy(*lines[i]);
    GameObject& line = GetScene().Instantiate(*templ, *list);
    line.SetName("Line");
    line.SetActive(true);
    Text* name = nullptr;
    Text* text = nullptr;
    if (GameObject* o = line.FindChildOrNull("PlayerName")) name = o->GetComponent<Text>();
    if (GameObject* o = line.FindChildOrNull("PlayerText")) text = o->GetComponent<Text>();
    // Sets only what differs from the template for each kind of line; the message text itself is
    // filled in after the switch.
    switch (msgStatus) {
    case MsgStatus::OnLine:
        if (text) {
            text->FontSize = StatusFontSize;
            text->Bold = true;
            text->Alignment = TextAlign::MiddleCenter;
            // Centred on the whole line: a status line has no sender.
            if (auto* rect = text->Owner().GetComponent<RectTransform>()) {
                rect->AnchorMin.x = 0.0f;
                rect->AnchorMax.x = 1.0f;
            }
        }
        break;
    case MsgStatus::NormalMsg:
        if (name) {
            name->Value = gamername;
            // In a normal message the colour marks the sender's name, and the text keeps the
            // template's colour. The other kinds have no name filled in, so their colour goes on
            // the text further down.
            name->TextColor = color;
        }
        break;
    case MsgStatus::GamerIsTalking:
    case MsgStatus::GamerStoppedTalking:
        if (text) {
            text->FontSize = StatusFontSize;
            text->Bold = true;
        }
        break;
    }
    if (text) {
        text->Value = msg;
        if (msgStatus != MsgStatus::NormalMsg) text->TextColor = color;
    }
    StackLines(*list);
    // Set again now that the list has its new line and has been restacked.
    if (scroll) scroll->Value = 0.0f;
    if (auto* panel = Refs.Component<ChatPanelButton>(*this, "ChatPanel");
        panel && panel->IsChatPanelClose())
        panel->ActivateMsgNotificationSign();
}

// The newest line at the bottom, older ones above it.
void PlayerChatInput::StackLines(GameObject& list) {
    const auto lines = squad::LiveChildren(list);
    const size_t n = lines.size();
    for (size_t i = 0; i < n; ++i) {
        auto* rect = lines[i]->GetComponent<RectTransform>();
        // A child without a rect is skipped but still counted in n, so its slot stays empty and
        // the other lines keep their places.
        if (!rect) continue;
        const float fromBottom = static_cast<float>(n - 1 - i);
        rect->AnchorMin = {0.0f, 1.0f};
        rect->AnchorMax = {1.0f, 1.0f};
        // Each line is 2 units shorter than its slot, leaving a gap between neighbours: with
        // LineHeight 30, fromBottom 0 spans -30 to -2 and fromBottom 1 spans -60 to -32.
        rect->OffsetMin = {0.0f, -(fromBottom + 1.0f) * LineHeight};
        rect->OffsetMax = {0.0f, -fromBottom * LineHeight - 2.0f};
    }
}

OperationTable PlayerChatInput::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(PlayerChatInput, InputText),
        SKV_OPERATION(PlayerChatInput, ResetTxtCounter),
    };
    return kTable;
}

// --- ChatPanelButton ---

void ChatPanelButton::Start() {
    // The panel's sound is heard only while the panel is open.
    if (auto* sound = Refs.Component<AudioSource>(*this, "PanelSound")) sound->SetMute(PanelClose);
}

void ChatPanelButton::OpenOrCloseChatPanel() {
    if (PanelClose)
        OpenPanel();
    else
        ClosePanel();
}

void ChatPanelButton::OpenPanel() {
    // DisplayInput reads this flag through IsChatPanelClose, so lines that arrive from now on no
    // longer light the message sign.
    PanelClose = false;
    Refs.SetActive(*this, "Body", true);
    if (auto* animator = Owner().GetComponent<Animator>()) animator->SetTrigger("OpenChatPanel");
    if (auto* sound = Refs.Component<AudioSource>(*this, "PanelSound")) sound->SetMute(false);
    // Opening the panel counts as noticing what was waiting, so both signs go out, and the
    // microphone sound stops with its sign.
    DeActivateMsgNotificationSign();
    DeActivateMicNotificationSign();
}

void ChatPanelButton::ClosePanel() {
    PanelClose = true;
    Refs.SetActive(*this, "Body", false);
    if (auto* animator = Owner().GetComponent<Animator>()) animator->SetTrigger("CloseChatPanel");
    if (auto* sound = Refs.Component<AudioSource>(*this, "PanelSound")) sound->SetMute(true);
}

void ChatPanelButton::ActivateMsgNotificationSign() {
    Refs.SetActive(*this, "MsgNotificationSign", true);
}

void ChatPanelButton::DeActivateMsgNotificationSign() {
    Refs.SetActive(*this, "MsgNotificationSign", false);
}

void ChatPanelButton::ActivateMicNotificationSign() {
    Refs.SetActive(*this, "MicNotficationSign", true);
    auto* sound = Refs.Component<AudioSource>(*this, "MicnotSound");
    // The sound is optional; the sign is already showing by now.
    if (!sound) return;
    // The scene names the sound's file; it is read on first use.
    if (!sound->Clip() && !sound->ClipResource.empty() && GetScene().HasServices() &&
        GetScene().GetServices().Assets) {
        // A path that does not resolve is turned into the same kind of result as a failed load, so
        // the one warning below covers both.
        auto path = GetScene().GetServices().Assets->Resolve(sound->ClipResource);
        auto clip = path ? LoadWavClip(path.Value(), "MicnotSound")
                         : ErrorOr<std::shared_ptr<AudioClip>>(path.GetError());
        if (clip)
            sound->SetClip(clip.Value());
        else
            SKV_LOG_WARN("sound MicnotSound: {}", clip.GetError().Message);
        // Cleared after a failure too, so a bad file is not read and logged again at each sign.
        // When the services or assets are absent this block is skipped and the name is kept for a
        // later try.
        sound->ClipResource.clear(); // tried once
    }
    sound->Play();
}

void ChatPanelButton::DeActivateMicNotificationSign() {
    Refs.SetActive(*this, "MicNotficationSign", false);
    if (auto* sound = Refs.Component<AudioSource>(*this, "MicnotSound")) sound->Stop();
}

OperationTable ChatPanelButton::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(ChatPanelButton, OpenOrCloseChatPanel),
        SKV_OPERATION(ChatPanelButton, OpenPanel),
        SKV_OPERATION(ChatPanelButton, ClosePanel),
    };
    return kTable;
}

} // namespace skv
