/*
 * Keeps the renderer's OpenGL entry points in one table: a macro lists pairs of pointer type and
 * name, and GlApi expands that list into one function pointer member per pair, each starting as
 * null. The table is of use once load has run with a context current; from then on GL calls go
 * through the members, as in gl_.BindBuffer(...). Failure is reported through the return value and
 * the string argument, so a caller checks load before its first GL call. hasExtension then answers
 * questions about features beyond the listed functions.
 */
#pragma once
// The OpenGL 3.3 core functions the renderer calls, loaded from the current context through
// SDL_GL_GetProcAddress. Members are named after the GL functions without their "gl" prefix.

#include <GL/glcorearb.h>

#include <string>

namespace cb::desktop {

// The list takes another macro as X and applies it to each pair, so whatever is expanded from it
// stays in step and a new GL function takes one new line here. In X(PFNGLFINISHPROC, Finish) the
// first argument is the pointer type from glcorearb.h and the second becomes the member's name;
// with "gl" put before it, it gives the GL name, glFinish. Each line but the last ends in a
// backslash, because a macro is one logical line. A comment starting with two slashes inside the
// list would therefore swallow the entries after it.
#define CB_GL_FUNCTIONS(X)                                                                                  \
    X(PFNGLGETSTRINGPROC, GetString)                                                                        \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                                                      \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                    \
    X(PFNGLGETTEXLEVELPARAMETERIVPROC, GetTexLevelParameteriv)                                                                    \
    X(PFNGLGETFLOATVPROC, GetFloatv)                                                                        \
    X(PFNGLGETERRORPROC, GetError)                                                                          \
    X(PFNGLFINISHPROC, Finish)                                                                              \
    X(PFNGLENABLEPROC, Enable)                                                                              \
    X(PFNGLDISABLEPROC, Disable)                                                                            \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                                                        \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                                        \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                        \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                        \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                                        \
    X(PFNGLCULLFACEPROC, CullFace)                                                                          \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                                        \
    X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                                                                \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                          \
    X(PFNGLSCISSORPROC, Scissor)                                                                            \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                      \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                      \
    X(PFNGLCLEARPROC, Clear)                                                                                \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                    \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                      \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                                                      \
    X(PFNGLDRAWBUFFERPROC, DrawBuffer)                                                                      \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                    \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                              \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                    \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                      \
    X(PFNGLTEXIMAGE3DPROC, TexImage3D)                                                                      \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                                \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                \
    X(PFNGLTEXPARAMETERFPROC, TexParameterf)                                                                \
    X(PFNGLTEXPARAMETERFVPROC, TexParameterfv)                                                              \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                                                              \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                      \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                      \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                      \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                                                \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                            \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                      \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                            \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                            \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                    \
    X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor)                                                    \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer)                                                  \
    X(PFNGLTEXBUFFERPROC, TexBuffer)                                                                        \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                      \
    X(PFNGLDRAWELEMENTSINSTANCEDPROC, DrawElementsInstanced)                                                \
    X(PFNGLDRAWARRAYSINSTANCEDPROC, DrawArraysInstanced)                                                    \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                  \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                  \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                    \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                          \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                  \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                  \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                    \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                  \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                        \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                      \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                      \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                        \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                        \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                                        \
    X(PFNGLUNIFORM3FPROC, Uniform3f)                                                                        \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                                                        \
    X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                                                      \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                                                      \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                                      \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                                          \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                            \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                      \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                            \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                  \
    X(PFNGLFRAMEBUFFERTEXTURELAYERPROC, FramebufferTextureLayer)                                            \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                            \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                              \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                            \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                          \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                    \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                          \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample)

// A plain table of pointers that owns no GL object. Function pointers obtained for one context are
// not guaranteed to work in another, so a table goes with the context that was current when load
// ran, and a new context needs a new load. A member that is still null can be tested like any
// pointer, which is how the renderer's destructor tells that nothing was loaded; calling through a
// null member is undefined behaviour. Copying the struct copies the pointers, and both copies then
// call the same driver functions.
struct GlApi {
// Each pair becomes one declaration, for example PFNGLCLEARPROC Clear = nullptr. The initializer
// matters: without it a freshly made GlApi could hold indeterminate pointers, and the null test in
// the renderer's destructor would mean nothing. The name is used as it stands, so it has to be a
// valid identifier and unique in the list; a repeated entry would declare the same member twice
// and not compile. The semicolon belongs to this macro, as the list puts nothing between its
// entries.
#define CB_GL_MEMBER(type, name) type name = nullptr;
    // Expands to the whole run of members, in the order of the list. The helper macro is removed
    // right after, so its name does not leak into files that include this header, while
    // CB_GL_FUNCTIONS stays defined for further expansions, such as one that needs each name as a
    // string. No semicolon follows, since each expansion brings its own. Changing the list changes
    // the layout of the struct, so all code that includes it has to be rebuilt together; code that
    // uses the members by name needs no edit.
    CB_GL_FUNCTIONS(CB_GL_MEMBER)
#undef CB_GL_MEMBER

    // Loads every function from the current context; false with the first missing name in `error`.
    bool load(std::string& error);
    // Whether the context lists an extension.
    bool hasExtension(const char* name) const;
};

} // namespace cb::desktop
