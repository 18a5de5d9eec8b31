/*
 * Fills the GL function table by expanding the header's list once more, and searches the context's
 * extension list by index.
 */
#include "desktop/gl_api.h"

#include <SDL.h>

#include <cstring>

namespace cb::desktop {

bool GlApi::load(std::string& error) {
// The stringized name gives the lookup key: Enable becomes "glEnable". A miss returns from load at
// once, leaving later members null.
#define CB_GL_LOAD(type, name)                                                       \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));              \
    if (!name) {                                                                     \
        error = "the OpenGL driver lacks gl" #name;                                  \
        return false;                                                                \
    }
    CB_GL_FUNCTIONS(CB_GL_LOAD)
#undef CB_GL_LOAD
    return true;
}

bool GlApi::hasExtension(const char* name) const {
    // Stays 0, so the loop is skipped, if the query fails.
    GLint n = 0;
    GetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const char* e = reinterpret_cast<const char*>(GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

} // namespace cb::desktop
