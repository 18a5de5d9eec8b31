/*
 * Implements the controls: buttons, sliders, dropdowns, text fields and objects that forward
 * pointer events to bindings. Input reaches a control as pointer events or typed text, and value
 * changes go through a setter that limits the value, stores it and, if it changed, runs the
 * bindings and then the signal. Bindings may destroy the control, so those paths hold a Ref and
 * test it before touching members again. The visible side is brought up to date in lateUpdate,
 * apart from the slider's fill and handle, which follow each set. An open dropdown list is a
 * temporary object tree whose options refer back to their dropdown.
 */
#include "platform/ui/controls.h"

#include "platform/core/game.h"
#include "platform/ui/event_system.h"
#include "platform/ui/bindings.h"
#include "platform/ui/graphics.h"
#include "platform/ui/canvas.h"
#include "platform/ui/pointer_events.h"

#include <algorithm>
#include <cmath>

namespace cb {

namespace {
constexpr EnumName<SliderDirection> kDirectionNames[] = {
    {SliderDirection::LeftToRight, "LeftToRight"},
    {SliderDirection::RightToLeft, "RightToLeft"},
    {SliderDirection::BottomToTop, "BottomToTop"},
    {SliderDirection::TopToBottom, "TopToBottom"},
};

// Null when the component's world has no game. state() then reports neither hover nor press, and
// focus calls do nothing.
EventSystem* eventSystemOf(const Component& c) {
    Game* g = c.world().game();
    return g ? EventSystem::of(*g) : nullptr;
}

} // namespace

std::span<const EnumName<SliderDirection>> enumNames(SliderDirection) { return kDirectionNames; }

// ---------------------------------------------------------------------------------------------
// Selectable

bool Selectable::isInteractable() const { return interactable && groupStateOf(object()).interactable; }

// Disabled is decided first, so a control that is switched off while hovered or held shows as
// disabled at once.
SelectionState Selectable::state() const {
    if (!isInteractable()) return SelectionState::Disabled;
    EventSystem* es = eventSystemOf(*this);
    if (!es) return SelectionState::Normal;
    bool hovered = es->isHovered(object());
    // Pressed shows only while the pointer is still over the control (a press dragged away
    // looks released, as letting go there will not click).
    if (hovered && es->isPressed(object())) return SelectionState::Pressed;
    return hovered ? SelectionState::Highlighted : SelectionState::Normal;
}

Graphic* Selectable::targetGraphicComponent() const {
    // An unset reference means the control's own object. A reference that is set but finds no
    // object yields null and does not fall back to the control.
    SceneObject* o = targetGraphic.isNull() ? &object() : targetGraphic.get();
    return o ? o->getComponent<Graphic>() : nullptr;
}

// The tint is rewritten on each call, so a tint set elsewhere on the target graphic does not last.
// Subclasses that override lateUpdate must call this one to keep their state colours.
void Selectable::lateUpdate() {
    Graphic* g = targetGraphicComponent();
    if (!g) return;
    switch (state()) {
    case SelectionState::Normal: g->tint = normalColor; break;
    case SelectionState::Highlighted: g->tint = highlightedColor; break;
    case SelectionState::Pressed: g->tint = pressedColor; break;
    case SelectionState::Disabled: g->tint = disabledColor; break;
    }
}

// ---------------------------------------------------------------------------------------------
// Button

void Button::describe(Describer<Button>& d) {
    describeSelectable(d);
    d.field("onClick", &Button::onClick, "bindings called on a click").operation("press", &Button::press);
}

void Button::press() {
    // Tested here and not in onPointerClick, so a press() called as an operation respects the
    // disabled state too.
    if (!isInteractable()) return;
    // Taken while the button surely exists. `clicked` is a member, so emitting it after a binding
    // has destroyed the button would touch dead memory.
    Ref<Button> self(this);
    runBindings(onClick, *this, "onClick");
    if (self) clicked.emit();
}

void Button::onPointerClick(const PointerEvent& e) {
    if (e.button == 0) press();
}

// ---------------------------------------------------------------------------------------------
// Slider

void Slider::describe(Describer<Slider>& d) {
    describeSelectable(d);
    d.field("minValue", &Slider::minValue)
        .field("maxValue", &Slider::maxValue)
        .field("value", &Slider::value)
        .field("wholeNumbers", &Slider::wholeNumbers, "rounds the value to whole numbers")
        .field("direction", &Slider::direction, "LeftToRight, RightToLeft, BottomToTop or TopToBottom")
        .field("fillRect", &Slider::fillRect, "object stretched from the start to the value")
        .field("handleRect", &Slider::handleRect, "object placed at the value")
        .field("onValueChanged", &Slider::onValueChanged, "bindings called with the new value when it changes")
        .operation("setValue", &Slider::setValue);
}

// Returns a finite value between the limits whichever way round they are given. The swap is local,
// so the fields keep their order. A non-finite value becomes the lower limit.
float Slider::clampValue(float v) const {
    float lo = std::isfinite(minValue) ? minValue : 0, hi = std::isfinite(maxValue) ? maxValue : 0;
    if (hi < lo) std::swap(lo, hi);
    if (!std::isfinite(v)) v = lo;
    v = std::clamp(v, lo, hi);
    // Rounding can step outside fractional limits, hence the second clamp: with 0.5 to 2.6, the
    // value 2.6 rounds to 3 and is brought back to 2. The std::max keeps the bounds in order when
    // no whole number lies between the limits, as std::clamp requires.
    if (wholeNumbers) v = std::clamp(std::round(v), std::ceil(lo), std::max(std::ceil(lo), std::floor(hi)));
    return v;
}

// The span keeps its sign, so reversed limits work: from 10 to 0, the value 7.5 gives -2.5 / -10 =
// 0.25. Equal limits give 0 instead of a division by zero.
float Slider::normalizedValue() const {
    float span = maxValue - minValue;
    if (!std::isfinite(span) || span == 0) return 0;
    return std::clamp((value - minValue) / span, 0.0f, 1.0f);
}

void Slider::setValue(float v) { set(v, true); }
void Slider::setValueWithoutNotify(float v) { set(v, false); }

void Slider::set(float v, bool notify) {
    v = clampValue(v);
    bool changed = v != value;
    value = v;
    // Runs even when the value is unchanged, because the limits, the direction or the linked
    // objects may have been altered since the last call.
    refreshVisuals();
    if (!changed || !notify) return;
    Ref<Slider> self(this);
    runBindings(onValueChanged, *this, "onValueChanged", Json(v));
    if (self) valueChanged.emit(v);
}

void Slider::awake() {
    // The field can hold a number outside the limits before this point. It is corrected without
    // notifying anyone.
    value = clampValue(value);
    refreshVisuals();
}

// Maps a screen position to a value along the slider's axis. With x = 200, width 400 and a pointer
// at 300, t is 0.25. RightToLeft turns that into 0.75, which is 7.5 on a range of 0 to 10.
void Slider::setFromPointer(Vec2 p) {
    UiRect r = screenRectOf(object());
    bool horizontal = direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
    float extent = horizontal ? r.width : r.height;
    // Written as a negation so that NaN is caught along with zero. A slider outside any canvas has
    // an empty rectangle and keeps its value.
    if (!(extent > 0)) return;
    float t = horizontal ? (p.x - r.x) / extent : (p.y - r.y) / extent;
    // A drag past either end holds the value at that end.
    t = std::clamp(t, 0.0f, 1.0f);
    if (direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom) t = 1 - t;
    set(minValue + (maxValue - minValue) * t, true);
}

// The value jumps to the pointed position on the press itself, before any drag movement.
void Slider::onPointerDown(const PointerEvent& e) {
    if (e.button == 0 && isInteractable()) setFromPointer(e.position);
}

void Slider::onDrag(const PointerEvent& e) {
    // Interactability is tested on each movement, so disabling the slider in mid-drag stops it
    // from following the pointer.
    if (e.button == 0 && isInteractable()) setFromPointer(e.position);
}

// Expresses the value through anchors, so fill and handle keep following when the slider is
// resized. At n = 0.25 a reversed slider fills from 0.75 to 1 and puts its handle at 0.75.
void Slider::refreshVisuals() {
    float n = normalizedValue();
    bool horizontal = direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
    bool reversed = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    // Only the anchors are written. A sizeDelta on the fill still adds to the stretched box.
    if (RectTransform* fill = fillRect ? detail::componentOf<RectTransform>(*fillRect) : nullptr) {
        float from = reversed ? 1 - n : 0, to = reversed ? 1 : n;
        if (horizontal) fill->setAnchors({from, 0}, {to, 1});
        else fill->setAnchors({0, from}, {1, to});
    } else if (SceneObject* bar = fillRect.get()) {
        // A fill object without a RectTransform is scaled along x instead. Its first scale is
        // remembered as the full length, because multiplying the current scale each time would
        // shrink it further and could never recover from 0. With a first scale of 2, n = 0.5 gives
        // 1 and n = 1 gives 2 again.
        if (!worldFillScaleX_) worldFillScaleX_ = bar->localScale().x;
        Vec3 s = bar->localScale();
        bar->setLocalScale({*worldFillScaleX_ * n, s.y, s.z});
    }
    if (RectTransform* handle = handleRect ? detail::componentOf<RectTransform>(*handleRect) : nullptr) {
        // Both anchors share this coordinate, so the handle's thickness along the axis comes from
        // its own sizeDelta.
        float at = reversed ? 1 - n : n;
        if (horizontal) handle->setAnchors({at, 0}, {at, 1});
        else handle->setAnchors({0, at}, {1, at});
    }
}

// ---------------------------------------------------------------------------------------------
// Dropdown

void Dropdown::describe(Describer<Dropdown>& d) {
    describeSelectable(d);
    d.field("options", &Dropdown::options)
        .field("value", &Dropdown::value, "index of the chosen option")
        .field("captionText", &Dropdown::captionText, "object whose text shows the choice; none: the first text below")
        .field("onValueChanged", &Dropdown::onValueChanged, "bindings called with the new index when it changes")
        .operation("setValue", &Dropdown::setValue)
        .operation("show", &Dropdown::show)
        .operation("hide", &Dropdown::hide);
}

void Dropdown::setValue(int32_t v) { set(v, true); }
void Dropdown::setValueWithoutNotify(int32_t v) { set(v, false); }

// Brings the current index into the new list without notifying: index 4 with three new options
// becomes 2.
void Dropdown::setOptions(std::vector<std::string> o) {
    options = std::move(o);
    set(value, false);
}

void Dropdown::set(int32_t v, bool notify) {
    // The size is capped before the cast so that it fits an int32_t. An empty list gives 0, an
    // index with no option behind it, which refreshCaption therefore checks for.
    int32_t last = options.empty() ? 0 : static_cast<int32_t>(std::min<size_t>(options.size() - 1, INT32_MAX));
    v = std::clamp(v, 0, last);
    bool changed = v != value;
    value = v;
    refreshCaption();
    if (!changed || !notify) return;
    Ref<Dropdown> self(this);
    runBindings(onValueChanged, *this, "onValueChanged", Json(v));
    if (self) valueChanged.emit(v);
}

// Also called from lateUpdate, so direct writes to `options` or `value` reach the caption. An
// index outside the list shows an empty caption.
void Dropdown::refreshCaption() {
    Text* t = nullptr;
    if (captionText.isNull()) t = textOf(object());
    else if (SceneObject* o = captionText.get()) t = textOf(*o);
    if (!t) return;
    std::string shown = value >= 0 && static_cast<size_t>(value) < options.size() ? options[static_cast<size_t>(value)] : "";
    if (t->text != shown) t->text = std::move(shown);
}

void Dropdown::awake() { set(value, false); }

void Dropdown::lateUpdate() {
    Selectable::lateUpdate();
    refreshCaption();
}

void Dropdown::onPointerClick(const PointerEvent& e) {
    if (e.button != 0 || !isInteractable()) return;
    if (shown()) hide();
    else show();
}

void Dropdown::show() {
    // A list already open, nothing to choose from or an inactive dropdown makes this a no-op.
    if (shown() || options.empty() || !object().activeInHierarchy()) return;
    const Canvas* own = object().getComponentInParent<Canvas>();
    if (!own) return;
    // The list goes under the root canvas, whose rectangle is the whole screen, so it is not tied
    // to the layout of the dropdown's parents.
    const Canvas& canvas = own->rootCanvas();
    Game* game = world().game();
    Screen screen = game ? game->screen() : Screen{};
    // The scale and the rectangle must come from the same screen, since pixels are divided by this
    // scale below.
    float s = canvas.scaleOnScreen(screen);
    UiRect r = placementOf(object(), screen).rect;
    Text* caption = captionText.isNull() ? textOf(object()) : captionText ? textOf(*captionText) : nullptr;
    int32_t fontSize = caption ? caption->fontSize : 14;

    // The list covers its canvas: the root is a clear blocker that closes the list when clicked,
    // the options are its children, so they draw over it and over everything before them.
    World& w = world();
    SceneObject& list = w.createObject("Dropdown List", &canvas.object());
    auto* listRect = list.addComponent<RectTransform>();
    listRect->setAnchors({0, 0}, {1, 1});
    listRect->sizeDelta = {0, 0};
    list.addComponent<Image>()->color = Color::clear();
    auto* blocker = list.addComponent<DropdownOption>();
    blocker->owner = Ref<Dropdown>(this);
    // A negative index marks the blocker. Clicking it closes the list without choosing, and its
    // lateUpdate watches over the list's lifetime.
    blocker->index = -1;

    float n = static_cast<float>(options.size());
    // Opens downward if the list fits there, or if it would not fit above either. With y = 100,
    // height 30 and 5 options, 100 - 150 is below 0, so on a 720 pixel high screen, where the top
    // would be 280, it opens upward with options at 130, 160 and so on to 250.
    bool below = r.y - r.height * n >= 0 || r.y + r.height * (n + 1) > static_cast<float>(screen.height);
    for (size_t i = 0; i < options.size(); ++i) {
        float y = below ? r.y - r.height * static_cast<float>(i + 1) : r.y + r.height * static_cast<float>(i + 1);
        SceneObject& item = w.createObject("Option " + std::to_string(i), &list);
        auto* rt = item.addComponent<RectTransform>();
        // Anchors and pivot at the lower-left corner make anchoredPosition the option's own
        // corner, measured from the screen's origin.
        rt->setAnchors({0, 0}, {0, 0});
        rt->pivot = {0, 0};
        // Converts pixels back to canvas units: with s = 1.5, an x of 300 becomes 200. Layout
        // multiplies by the same scale again, so each option lines up with the dropdown.
        rt->anchoredPosition = {r.x / s, y / s};
        rt->sizeDelta = {r.width / s, r.height / s};
        auto* back = item.addComponent<Image>();
        back->color = static_cast<int32_t>(i) == value ? Color{0.85f, 0.85f, 0.85f, 1} : Color::white();
        auto* option = item.addComponent<DropdownOption>();
        option->owner = Ref<Dropdown>(this);
        option->index = static_cast<int32_t>(i);
        SceneObject& label = w.createObject("Label", &item);
        auto* lr = label.addComponent<RectTransform>();
        lr->setAnchors({0, 0}, {1, 1});
        lr->sizeDelta = {-20, 0};  // 10 canvas units of margin on each side
        auto* text = label.addComponent<Text>();
        text->text = options[i];
        text->fontSize = fontSize;
        text->alignment = TextAnchor::MiddleLeft;
        text->color = Color::black();
        // Leaves the pointer hit to the option's own object, which carries the DropdownOption.
        text->raycastTarget = false;
    }
    list_ = list.ref();
}

// list_ is cleared before the objects are touched, so any code run by setActive or destroy already
// finds no open list, and a second hide() returns early.
void Dropdown::hide() {
    SceneObject* l = list_.get();
    list_.reset();
    if (!l) return;
    l->setActive(false);
    l->world().destroy(*l);
}

// The list is closed before the value is set, so handlers run with it gone and may open a new one
// or destroy the dropdown.
void Dropdown::choose(int32_t index) {
    hide();
    set(index, true);
}

// Both calls destroy the list this option belongs to, so no member may be used after them.
void DropdownOption::onPointerClick(const PointerEvent& e) {
    Dropdown* d = owner.get();
    if (e.button != 0 || !d) return;
    if (index < 0) d->hide();
    else d->choose(index);
}

// Only the blocker does this check, once for the whole list. The list stays while its dropdown
// exists, is active and still regards it as its list.
void DropdownOption::lateUpdate() {
    if (index >= 0) return;
    Dropdown* d = owner.get();
    if (d && d->object().activeInHierarchy() && d->listObject() == &object()) return;
    // The dropdown was deactivated but still holds this list. Closing through hide() also clears
    // its list_, and the return keeps the code below from destroying the object a second time.
    if (d && d->listObject() == &object()) {
        d->hide();
        return;
    }
    // Reached when the dropdown is gone or no longer refers to this list, so the list has to
    // remove itself.
    object().setActive(false);
    world().destroy(object());
}

// ---------------------------------------------------------------------------------------------
// InputField

void InputField::describe(Describer<InputField>& d) {
    describeSelectable(d);
    d.field("text", &InputField::text)
        .field("characterLimit", &InputField::characterLimit, "most characters taken; 0: no limit")
        .field("textComponent", &InputField::textComponent, "object whose text shows the typing; none: the first text below")
        .field("placeholder", &InputField::placeholder, "object shown while the text is empty")
        .field("onValueChanged", &InputField::onValueChanged, "bindings called with the text on every change")
        .field("onSubmit", &InputField::onSubmit, "bindings called with the text when \"return\" is pressed")
        .operation("setText", &InputField::setText)
        .operation("activate", &InputField::activate)
        .operation("deactivate", &InputField::deactivate);
}

// The limit counts code points, not bytes, and the text is rebuilt from whole ones so that no
// UTF-8 sequence is split. With a limit of 3, "añbc" (5 bytes) becomes "añb" (4 bytes).
void InputField::setText(std::string t) {
    if (characterLimit > 0) {
        std::u32string cps = decodeUtf8(t);
        if (cps.size() > static_cast<size_t>(characterLimit)) {
            t.clear();
            for (size_t i = 0; i < static_cast<size_t>(characterLimit); ++i) appendUtf8(t, cps[i]);
        }
    }
    // Compared after the cut, so a text that shortens to the current one notifies nobody.
    if (t == text) return;
    text = std::move(t);
    changed();
}

void InputField::changed() {
    Ref<InputField> self(this);
    // A copy, because a binding may change `text` or destroy the field before the signal is
    // emitted.
    std::string now = text;
    runBindings(onValueChanged, *this, "onValueChanged", Json(now));
    if (self) valueChanged.emit(now);
}

void InputField::activate() {
    if (EventSystem* es = eventSystemOf(*this); es && isInteractable() && isActiveAndEnabled()) es->focus(*this);
}

void InputField::deactivate() {
    // Gives up the focus only if this field holds it, so another field's typing is not
    // interrupted.
    if (EventSystem* es = eventSystemOf(*this); es && es->focusedField() == this) es->clearFocus();
}

bool InputField::isFocused() const {
    EventSystem* es = eventSystemOf(*this);
    return es && es->focusedField() == this;
}

void InputField::onPointerClick(const PointerEvent& e) {
    if (e.button == 0) activate();
}

// Applies typed characters first, then backspace, then return or escape. A backspace in the same
// input removes the character just typed, and return submits the text with all edits in it.
// However many characters arrive, changed() runs once.
void InputField::takeTyping(const Input& input) {
    bool edited = false;
    // Counting means decoding the whole text, so it is done only when a limit needs it.
    size_t count = characterLimit > 0 ? decodeUtf8(text).size() : 0;
    for (char32_t cp : decodeUtf8(input.typedText())) {
        // Control characters and bytes that were not UTF-8 are not text.
        if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD) continue;
        if (characterLimit > 0 && count >= static_cast<size_t>(characterLimit)) break;
        appendUtf8(text, cp);
        ++count;
        edited = true;
    }
    // Removes one whole code point: first the trailing bytes of the form 10xxxxxx, then the lead
    // byte. For "é" (C3 A9) the loop drops A9 and stops at C3, which the next line removes.
    if (input.keyDown("backspace") && !text.empty()) {
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
        if (!text.empty()) text.pop_back();
        edited = true;
    }
    Ref<InputField> self(this);
    if (edited) {
        changed();
        // A handler may have destroyed the field, in which case return and escape must not be
        // handled.
        if (!self) return;
    }
    if (input.keyDown("return")) {
        std::string submittedText = text;
        // The focus is dropped before the bindings run, so a handler can call activate() to go on
        // typing without losing the focus again here.
        deactivate();
        runBindings(onSubmit, *this, "onSubmit", Json(submittedText));
        if (self) submitted.emit(submittedText);
    } else if (input.keyDown("escape")) {
        // Escape only ends the typing. The text stays as edited, and onSubmit does not run.
        deactivate();
    }
}

Text* InputField::shownText() const {
    // A reference that is set but finds no object shows nothing and does not pick another text.
    if (!textComponent.isNull()) return textComponent ? textOf(*textComponent) : nullptr;
    std::vector<Text*> texts;
    object().getComponentsInChildren<Text>(texts, true);
    SceneObject* ph = placeholder.get();
    for (Text* t : texts) {
        SceneObject& o = t->object();
        // The placeholder's own texts are skipped, or the typed text would overwrite the hint.
        if (ph && (&o == ph || o.isChildOf(*ph))) continue;
        return t;
    }
    return nullptr;
}

void InputField::lateUpdate() {
    Selectable::lateUpdate();
    // Catches direct writes to the `text` field as well as typing. The comparison leaves an
    // unchanged component alone.
    if (Text* t = shownText(); t && t->text != text) t->text = text;
    if (SceneObject* ph = placeholder.get()) {
        bool show = text.empty();
        if (ph->activeSelf() != show) ph->setActive(show);
    }
}

// ---------------------------------------------------------------------------------------------
// PointerEvents

void PointerEvents::describe(Describer<PointerEvents>& d) {
    d.field("enter", &PointerEvents::enter, "bindings called when a pointer comes over the object")
        .field("exit", &PointerEvents::exit, "bindings called when it leaves")
        .field("down", &PointerEvents::down, "bindings called when a pointer presses it")
        .field("up", &PointerEvents::up, "bindings called when that press lets go")
        .field("click", &PointerEvents::click, "bindings called on a click")
        .field("beginDrag", &PointerEvents::beginDrag)
        .field("drag", &PointerEvents::drag, "bindings called on every drag movement")
        .field("endDrag", &PointerEvents::endDrag);
}

const std::vector<ClickBinding>& PointerEvents::listFor(PointerEventKind kind) const {
    switch (kind) {
    case PointerEventKind::Enter: return enter;
    case PointerEventKind::Exit: return exit;
    case PointerEventKind::Down: return down;
    case PointerEventKind::Up: return up;
    case PointerEventKind::Click: return click;
    case PointerEventKind::BeginDrag: return beginDrag;
    case PointerEventKind::Drag: return drag;
    case PointerEventKind::EndDrag: return endDrag;
    case PointerEventKind::Cancel: break;
    }
    return click;
}

// Claims only the kinds that have bindings: with just `enter` filled, presses and drags are not
// claimed.
bool PointerEvents::takesPointerEvent(PointerEventKind kind) const { return !listFor(kind).empty(); }
// Unlike Button, these handlers do not look at the event's button, so the bindings run for
// whichever button it carries.
void PointerEvents::onPointerEnter(const PointerEvent&) { runBindings(enter, *this, "enter"); }
void PointerEvents::onPointerExit(const PointerEvent&) { runBindings(exit, *this, "exit"); }
void PointerEvents::onPointerDown(const PointerEvent&) { runBindings(down, *this, "down"); }
void PointerEvents::onPointerUp(const PointerEvent&) { runBindings(up, *this, "up"); }
void PointerEvents::onPointerClick(const PointerEvent&) { runBindings(click, *this, "click"); }
void PointerEvents::onBeginDrag(const PointerEvent&) { runBindings(beginDrag, *this, "beginDrag"); }
void PointerEvents::onDrag(const PointerEvent&) { runBindings(drag, *this, "drag"); }
void PointerEvents::onEndDrag(const PointerEvent&) { runBindings(endDrag, *this, "endDrag"); }

} // namespace cb
