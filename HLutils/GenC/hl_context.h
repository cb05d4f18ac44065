// The X11 window and its GLX context: made once at start-up, torn down at exit.
//
// Two X windows make the program's window. The top-level window, in the
// screen's default visual, is mapped at once with the start-up backdrop as its
// background, before the OpenGL driver loads; the OpenGL child drawable fills
// it and selects no events, so every event reaches the top-level. An X error on
// the program's own window is its destruction by another client: logged, not
// printed, and told to the routine registered for it (the shutdown's
// VOVARU_window_destroyed), after which Xlib goes on. Once the window is gone
// nothing is swapped onto it, errors that name it are expected, and
// VOVARU_nuke_context leaves it and its context to the X server, which frees
// them with the connection. Any other X error, or a lost X connection, ends the
// program through the other registered routine (the shutdown's
// VOVARU_finish_without_window).
#pragma once

#include <GL/glx.h>

// Multisample levels (mnw.alias_req / alias_now): 0 none, 1..4 = 2..16 samples.
constexpr int kAliasMaxLevel = 4;
// Attribute list length of one visual try (pairs, flags and the None end).
constexpr int kGlxAttribCount = 15;

// Exit status when no GL window can be made.
constexpr int kExitNoGL = 1;

// Opens the display, makes, maps and makes current window and context
// `index` (always 0). Returns 1; ends the process (status 1) when the display,
// a visual, the context or making it current cannot be had.
int VOVARU_make_context(int index);
// What is told when another client destroys the window (destroyed, which
// returns), and what ends the program on any other X error or a lost X
// connection (lost, which does not); start-up registers the shutdown's
// (VOVARU_register_shell) before the window is made. Unset when the window is
// made, Xlib's own error handlers stay.
void VOVARU_set_window_lost(void (*destroyed)(const char* why), void (*lost)(const char* why));
// The window has been destroyed by another client: from now on nothing is
// drawn onto it. Answers whether it was already gone.
bool VOVARU_forget_window();
bool VOVARU_window_gone();
// Shows the drawn frame: swaps the buffers of window mnw.ctx_index once it
// exists.
void VOVARU_swap_buffers();
// Whether a client message is the window manager's WM_DELETE_WINDOW.
bool LIN_is_close_request(const XClientMessageEvent& e);
// 1 at start-up (records the screen), 0 at shutdown (restores it).
int VOVARU_setres(int apply);
// Destroys context and window `index`; skips what was never made.
void VOVARU_nuke_context(int index);

// A second context sharing with context 0, for a texture-loading thread;
// unused while threaded GL is off.
GLXContext VOVARU_make_context_loader(int& unused);
int VOVARU_set_context_loader(GLXContext ctx, void* unused);

// The GLX attribute list for one multisample level.
void LIN_glx_attribs(int level, int out[kGlxAttribCount]);
// Whether a window of w x h counts as full-screen on a screen of sw x sh.
bool LIN_counts_as_fullscreen(int w, int h, int sw, int sh);
