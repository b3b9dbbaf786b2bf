// The squad chat panel: the line being typed and the list of lines
// (`PlayerChatInput`), and the panel's open/close control with its message
// and microphone signs (`ChatPanelButton`).
#pragma once

#include "engine/scene/scene_refs.h"
#include "engine/ui/widgets.h"
#include "model/enums.h"

#include <cstdint>
#include <string>

namespace skv {

class Connection;

// On the chat panel's input row.
class PlayerChatInput final : public Component {
public:
    SKV_COMPONENT(PlayerChatInput)
    void Start() override;
    OperationTable Operations() const override;
    // LineTemplate is the template of a line ("PlayerName", "PlayerText").
    SceneRefs Refs{"MePlayer",         "input",      "VerticalScroll", "ChatPanel",
                   "PlayersChatsList", "scrollRect", "LineTemplate"};
    const SceneRefs* References() const override { return &Refs; }

    std::string gamer_name;
    std::int32_t TxtCounter = 1;
    // Font size of status and talking lines (the scene gives one to fit).
    int StatusFontSize = 33;
    // Lines kept in the list; the oldest goes when one more comes.
    int MaxLines = 40;
    float LineHeight = 30.0f;

    // The send control: the typed line to every peer.
    void InputText();
    void DisplayInput(const std::string& gamername, const std::string& msg, Color color,
                      MsgStatus msgStatus);
    void ResetTxtCounter() { TxtCounter = 1; }

private:
    void StackLines(GameObject& list);
};

// On the chat panel: opens and closes it.
class ChatPanelButton final : public Component {
public:
    SKV_COMPONENT(ChatPanelButton)
    void Start() override;
    OperationTable Operations() const override;
    // Body is what opening shows; the sounds are optional.
    SceneRefs Refs{"MsgNotificationSign", "MicNotficationSign", "Body",
                   SceneRefs::Optional("MicnotSound"), SceneRefs::Optional("PanelSound")};
    const SceneRefs* References() const override { return &Refs; }

    bool PanelClose = true;

    void OpenOrCloseChatPanel();
    void OpenPanel();
    void ClosePanel();
    bool IsChatPanelClose() const { return PanelClose; }
    void ActivateMsgNotificationSign();
    void DeActivateMsgNotificationSign();
    void ActivateMicNotificationSign();
    void DeActivateMicNotificationSign();
};

// The panel's text for a line the player types: every ":" a blank.
std::string ChatText(std::string_view typed);

} // namespace skv
