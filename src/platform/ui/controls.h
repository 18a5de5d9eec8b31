#pragma once
// Interface controls: button, slider, drop-down, text input field, and data bindings of pointer
// events. Each control's events call its bindings from data (bindings.h, UiBinding) and its listeners
// from code (Signal), in that order.

#include "platform/ui/bindings.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"
#include "platform/ui/pointer_events.h"

#include <optional>

namespace cb {

enum class SelectionState { Normal, Highlighted, Pressed, Disabled };

// What the controls share: the interactable switch and the tint of a target graphic by state.
class Selectable : public Component {
public:
    bool interactable = true;
    // The object whose first graphic is tinted; none: the first graphic on this object.
    Ref<SceneObject> targetGraphic;
    Color normalColor = Color::white();
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    // Its own switch and those of the groups above.
    bool isInteractable() const;
    SelectionState state() const;
    Graphic* targetGraphicComponent() const;
    void setInteractable(bool on) { interactable = on; }

    // Applies the tint of the state; runs after the frame's steps so that a change made by game
    // code shows in the same frame.
    void lateUpdate() override;

    template <class T>
    static void describeSelectable(Describer<T>& d) {
        d.field("interactable", &Selectable::interactable, "reacts to the pointer")
            .field("targetGraphic", &Selectable::targetGraphic, "object whose graphic shows the state; none: this one")
            .field("normalColor", &Selectable::normalColor)
            .field("highlightedColor", &Selectable::highlightedColor, "tint while a pointer is over it")
            .field("pressedColor", &Selectable::pressedColor, "tint while pressed")
            .field("disabledColor", &Selectable::disabledColor, "tint while not interactable")
            .operation("setInteractable", &Selectable::setInteractable);
    }
};

class Button : public Selectable, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
public:
    static constexpr const char* kKind = "Button";
    static void describe(Describer<Button>& d);

    std::vector<ClickBinding> onClick;
    Signal<> clicked;

    // Runs the click (bindings, then listeners) when interactable, as a left click does.
    void press();

    void onPointerDown(const PointerEvent&) override {}
    void onPointerUp(const PointerEvent&) override {}
    void onPointerClick(const PointerEvent& e) override;
};

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
std::span<const EnumName<SliderDirection>> enumNames(SliderDirection);

// A value between minValue and maxValue set by pressing or dragging along the slider's rectangle.
class Slider : public Selectable, public PointerDownHandler, public DragHandler {
public:
    static constexpr const char* kKind = "Slider";
    static void describe(Describer<Slider>& d);

    float minValue = 0;
    float maxValue = 1;
    float value = 0;
    bool wholeNumbers = false;
    SliderDirection direction = SliderDirection::LeftToRight;
    // Objects whose RectTransform anchors follow the value: the fill stretches from the start to
    // the value, the handle sits at it.
    Ref<SceneObject> fillRect;
    Ref<SceneObject> handleRect;
    std::vector<FloatBinding> onValueChanged;
    Signal<float> valueChanged;

    // Sets the value (clamped, rounded with wholeNumbers); bindings and listeners run when it
    // changed.
    void setValue(float v);
    void setValueWithoutNotify(float v);
    // 0 ... 1 between minValue and maxValue.
    float normalizedValue() const;

    void awake() override;
    void onPointerDown(const PointerEvent& e) override;
    void onDrag(const PointerEvent& e) override;

private:
    // A fill outside any canvas (a health bar over a figure) is shortened by scaling its object
    // along x from the scale it was authored with; its pivot sits at the bar's start.
    std::optional<float> worldFillScaleX_;
    float clampValue(float v) const;
    void setFromPointer(Vec2 screenPoint);
    void refreshVisuals();
    void set(float v, bool notify);
};

// A choice among texts. A click opens a list of the options below it (above it when there is no
// room), shown over the rest of its canvas; a click on an option chooses it, a click anywhere
// else closes the list.
class Dropdown : public Selectable, public PointerClickHandler {
public:
    static constexpr const char* kKind = "Dropdown";
    static void describe(Describer<Dropdown>& d);

    std::vector<std::string> options;
    int32_t value = 0;
    // The object whose text shows the chosen option; none: the first text on or below this one.
    Ref<SceneObject> captionText;
    std::vector<IntBinding> onValueChanged;
    Signal<int32_t> valueChanged;

    void setValue(int32_t v);
    void setValueWithoutNotify(int32_t v);
    void setOptions(std::vector<std::string> o);
    void show();
    void hide();
    bool shown() const { return static_cast<bool>(list_); }
    // The open list's root object, for tests and tools; null when closed.
    SceneObject* listObject() const { return list_.get(); }

    void awake() override;
    void lateUpdate() override;
    void onPointerClick(const PointerEvent& e) override;

private:
    friend class DropdownOption;
    void choose(int32_t index);
    void refreshCaption();
    void set(int32_t v, bool notify);
    Ref<SceneObject> list_;
};

// Run-time pieces of an open drop-down list: an option (index 0 and up) or the blocker behind the
// list that closes it (index -1).
class DropdownOption : public Component, public PointerClickHandler {
public:
    static constexpr const char* kKind = "DropdownOption";
    Ref<Dropdown> owner;
    int32_t index = -1;
    void onPointerClick(const PointerEvent& e) override;
    void lateUpdate() override;  // closes the list when its drop-down went away
};

// A line of text typed into. A click focuses it; while focused, typed characters are added,
// "backspace" takes the last one back, "return" submits and ends the editing, "escape" ends it; a
// press anywhere else ends it too.
class InputField : public Selectable, public PointerClickHandler {
public:
    static constexpr const char* kKind = "InputField";
    static void describe(Describer<InputField>& d);

    std::string text;
    int32_t characterLimit = 0;  // in characters; 0: no limit
    // The object whose text shows what was typed; none: the first text below this one that is not
    // the placeholder's.
    Ref<SceneObject> textComponent;
    Ref<SceneObject> placeholder;  // shown while the text is empty
    std::vector<TextBinding> onValueChanged;
    std::vector<TextBinding> onSubmit;
    Signal<const std::string&> valueChanged;
    Signal<const std::string&> submitted;

    void setText(std::string t);
    void activate();
    void deactivate();
    bool isFocused() const;

    void lateUpdate() override;
    void onPointerClick(const PointerEvent& e) override;

private:
    friend class EventSystem;
    // Takes this frame's typing from the input (the event system calls it while focused).
    void takeTyping(const Input& input);
    void changed();
    Text* shownText() const;
};

// Calls bindings on pointer events over its object (or over elements below it). Kinds of events
// with no bindings are passed over, so they still reach objects further up.
class PointerEvents : public Component,
                      public PointerEnterHandler,
                      public PointerExitHandler,
                      public PointerDownHandler,
                      public PointerUpHandler,
                      public PointerClickHandler,
                      public BeginDragHandler,
                      public DragHandler,
                      public EndDragHandler {
public:
    static constexpr const char* kKind = "PointerEvents";
    static void describe(Describer<PointerEvents>& d);

    std::vector<ClickBinding> enter, exit, down, up, click, beginDrag, drag, endDrag;

    bool takesPointerEvent(PointerEventKind kind) const override;
    void onPointerEnter(const PointerEvent&) override;
    void onPointerExit(const PointerEvent&) override;
    void onPointerDown(const PointerEvent&) override;
    void onPointerUp(const PointerEvent&) override;
    void onPointerClick(const PointerEvent&) override;
    void onBeginDrag(const PointerEvent&) override;
    void onDrag(const PointerEvent&) override;
    void onEndDrag(const PointerEvent&) override;

private:
    const std::vector<ClickBinding>& listFor(PointerEventKind kind) const;
};

} // namespace cb
