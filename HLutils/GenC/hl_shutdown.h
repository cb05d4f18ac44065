// The shutdown and the quit requests from outside.
//
// Every end of the program goes through the shutdown. QUIT, the window
// manager's close, SIGTERM, SIGINT, SIGHUP (VOVARU_request_quit) and the window
// destroyed by another client (VOVARU_window_destroyed) end the loop and then
// VOVARU_finishup(1); any other X error or a lost X connection runs the half
// that needs no X (VOVARU_finish_without_window) and exits with 1; a fatal
// alert ends without saving. Each runs the application's exit clean-up before
// the workers are stopped, and closes the log.
#pragma once

// save 1 for an orderly end, 0 from a fatal alert. Does not end the process.
// Both run the application's exit clean-up (VOVARU_set_exit_cleanup). After
// the window was destroyed it makes no X or GL call on it.
void VOVARU_finishup(int save);

// Another client destroyed the window (its DestroyNotify, or an X error that
// names it; Xlib's error handler calls this too, and it returns): the log says
// why and "Ending without the window.", alerts print from here on, nothing
// more is drawn or swapped, and the run ends as on QUIT. Once only.
void VOVARU_window_destroyed(const char* why);

// Exit status when the X connection is lost under the program.
constexpr int kExitWindowLost = 1;
// The X connection is gone, or X failed otherwise: runs the half of the
// orderly shutdown that needs no X (preferences, the clean-up, which stops
// what the workers were given, threads, log; alerts print from here on) and
// ends the process with kExitWindowLost.
[[noreturn]] void VOVARU_finish_without_window(const char* why);

// A quit asked from outside the application (the window manager's close,
// SIGTERM, SIGINT, SIGHUP): app_done is set, and every modal window is closed
// in the frame passes that follow, so main's loop ends as on QUIT.
void VOVARU_request_quit();
// SIGTERM, SIGINT and SIGHUP only set a flag, which the next frame pass turns
// into VOVARU_request_quit; a second such signal ends the process at once.
void VOVARU_catch_quit_signals();
// The frame pass's check of that flag and of a standing quit request.
void VOVARU_poll_quit();
