#pragma once
// Every component kind of the front end (and those it builds on), made known by name.

namespace cb {

void registerFrontendKinds();

} // namespace cb
