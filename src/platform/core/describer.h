#pragma once
// How a component (or a plain record) describes itself: its designer-set fields, each with a
// short meaning, and its bindable operations. Light on purpose: the scene graph builds a kind's
// description through it without the readers; the members are defined in reflection.h, which the
// file that writes a `describe` includes.
//
//     void Character::describe(Describer<Character>& d) {
//         d.field("lives", &Character::lives, "lives left; dies below 1")
//          .field("ragdoll", &Character::ragdoll)
//          .operation("findCurrentTarget", &Character::findCurrentTarget);
//     }
//
// A number may carry the range it must stay in:
//
//     d.field("radius", &NavMeshAgent::radius, "metres").within(0, 50)
//
// Records read from data may also name required fields and a check of the whole record:
//
//     d.required("name", &Step::name, "the object to press")
//      .field("frames", &Step::frames, "frames the press lasts")
//      .check([](const Step& s, const RecordCheck& c) { if (s.frames < 1) c.fault("frames", "must be at least 1"); });
//
// and what the record is called in messages ("unknown key "x" (a step has name, frames)"):
//
//     d.called("a step")

#include <type_traits>

namespace cb {

struct Description;
class RecordCheck;

template <class T>
class Describer {
public:
    explicit Describer(Description& d) : d_(d) {}

    template <class V, class C>
        requires std::is_base_of_v<C, T>
    Describer& field(const char* name, V C::*member, const char* meaning = "");
    // A field that a record read from data cannot do without: its absence is a fault.
    template <class V, class C>
        requires std::is_base_of_v<C, T>
    Describer& required(const char* name, V C::*member, const char* meaning = "");
    // The values the field just described may take, both ends included (for a point, each of
    // its numbers): what the engine's parts can take, or what the game's sums stay exact with.
    // A value outside is a fault naming the bound, in data files and scenario steps alike.
    Describer& within(double lo, double hi);
    // Checks the whole record once its fields have read cleanly (see RecordCheck).
    Describer& check(void (*fn)(const T& self, const RecordCheck& check));
    // What a record read from data is called in its faults, with its article ("a binding").
    // Without it, faults use the words of components ("unknown field", "expected an object").
    Describer& called(const char* what);

    template <class C>
        requires std::is_base_of_v<C, T>
    Describer& operation(const char* name, void (C::*fn)());
    template <class C, class A>
        requires std::is_base_of_v<C, T>
    Describer& operation(const char* name, void (C::*fn)(A));

private:
    Description& d_;
};

namespace detail {
template <class T>
void describeThunk(Description& d) {
    Describer<T> describer(d);
    T::describe(describer);
}
} // namespace detail

} // namespace cb
