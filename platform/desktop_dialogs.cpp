// The dialogs on GTK 3. GTK is used from the window thread only: it is initialised there at
// the first dialog and every call happens inside the dialog functions, which the window thread
// runs between its passes over SDL's events. The two libraries keep their own connections to
// the X server, so neither sees the other's events; while a dialog is up the window thread is
// inside GTK's loop and SDL's events wait for the next pass (the main thread is waiting for the
// dialog meanwhile).
#include "platform/desktop_dialogs.h"

// Before the X headers, whose macros (None, Window) would break it.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform {
namespace {

bool EnsureGtk() {
  static int state = 0;  // 0 not tried, 1 ready, -1 unavailable
  if (state == 0) {
    // The process keeps its own locale rules (numbers in the "C" form).
    gtk_disable_setlocale();
    // SDL's windows are X windows; the dialogs must be too, to stay above them.
    gdk_set_allowed_backends("x11");
    state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
  }
  return state == 1;
}

// Lets GTK finish what a closed dialog left (unmapping, focus going back).
void Settle() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// A window manager gives the keyboard to a window that shows and, when a dialog closes, back
// to the window below it. Without one (a kiosk session, a bare X server) nobody does: the
// dialog would show but never receive a key, and a message GTK raises over the chooser (a
// folder that cannot be shown, the question before replacing a file) would block the chooser
// for good, Escape included, since the keys still go to the blocked chooser. On such a display
// the dialogs do it themselves while they run.
class KeyboardFollowsDialogs {
 public:
  explicit KeyboardFollowsDialogs(GtkWidget* dialog) {
    GdkScreen* screen = gtk_widget_get_screen(dialog);
    if (!GDK_IS_X11_SCREEN(screen) ||
        gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")))
      return;
    if (auto* owner = static_cast<GdkWindow*>(g_object_get_data(G_OBJECT(dialog), "plume-owner")))
      m_owner = GDK_WINDOW(g_object_ref(owner));
    m_mapSignal = g_signal_lookup("map-event", GTK_TYPE_WIDGET);
    m_unmapSignal = g_signal_lookup("unmap-event", GTK_TYPE_WIDGET);
    m_mapHook = g_signal_add_emission_hook(m_mapSignal, 0, OnMap, nullptr, nullptr);
    m_unmapHook = g_signal_add_emission_hook(m_unmapSignal, 0, OnUnmap, nullptr, nullptr);
  }
  ~KeyboardFollowsDialogs() {
    if (!m_mapHook) return;
    g_signal_remove_emission_hook(m_mapSignal, m_mapHook);
    g_signal_remove_emission_hook(m_unmapSignal, m_unmapHook);
    // Back to the owner, which the dialog stood above.
    if (m_owner) {
      gdk_window_focus(m_owner, GDK_CURRENT_TIME);
      gdk_display_flush(gdk_window_get_display(m_owner));
      g_object_unref(m_owner);
    }
  }
  KeyboardFollowsDialogs(const KeyboardFollowsDialogs&) = delete;
  KeyboardFollowsDialogs& operator=(const KeyboardFollowsDialogs&) = delete;

 private:
  // Ordinary windows only: GTK's pop-ups (menus, completion lists) take the keyboard by
  // grabbing it and must not move the focus.
  static GtkWindow* Toplevel(const GValue* params) {
    GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
    if (!GTK_IS_WINDOW(object)) return nullptr;
    GtkWindow* window = GTK_WINDOW(object);
    return gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL ? window : nullptr;
  }
  static gboolean OnMap(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
    if (GtkWindow* window = Toplevel(params))
      gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(window)), GDK_CURRENT_TIME);
    return TRUE;  // stays installed
  }
  static gboolean OnUnmap(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
    GtkWindow* window = Toplevel(params);
    GtkWindow* below = window ? gtk_window_get_transient_for(window) : nullptr;
    if (below && gtk_widget_get_mapped(GTK_WIDGET(below)))
      gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(below)), GDK_CURRENT_TIME);
    return TRUE;
  }

  GdkWindow* m_owner = nullptr;
  guint m_mapSignal = 0, m_unmapSignal = 0;
  gulong m_mapHook = 0, m_unmapHook = 0;
};

// Keeps the dialog above its owner: the owner's X window becomes its transient parent.
void AttachToOwner(GtkWidget* dialog, Window* owner) {
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  if (!owner || !owner->Native()) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(owner->Native(), &info) || info.subsystem != SDL_SYSWM_X11) return;
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return;
  GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
  if (!parent) return;
  gtk_widget_realize(dialog);
  gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
  g_object_set_data_full(G_OBJECT(dialog), "plume-owner", parent, g_object_unref);
}

// A pattern of the Windows kind (only * and ? are special, case does not matter) as a GTK
// glob: letters become [xX], brackets are matched literally.
std::string GlobOf(const std::string& pattern) {
  if (pattern == "*.*") return "*";
  std::string glob;
  for (char c : pattern) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else if (c == '[' || c == ']') {
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

std::vector<GtkFileFilter*> AddFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  std::vector<GtkFileFilter*> added;
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& p : f.patterns) gtk_file_filter_add_pattern(filter, GlobOf(p).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
    added.push_back(filter);
  }
  if (!added.empty()) gtk_file_chooser_set_filter(chooser, added.front());
  return added;
}

// The last part of a path: the name a message shows.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::string TakeString(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

GtkWidget* NewChooser(Window* owner, const std::string& title, GtkFileChooserAction action,
                      const char* acceptLabel) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), nullptr, action, g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
      acceptLabel, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // Start in the working directory, as the program's own relative paths do. Left alone, GTK
  // may open on its list of recent files, where a folder dialog can select nothing.
  gchar* here = g_get_current_dir();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), here);
  g_free(here);
  AttachToOwner(dialog, owner);
  return dialog;
}

std::optional<std::string> RunChooser(GtkWidget* dialog) {
  std::optional<std::string> result;
  KeyboardFollowsDialogs keyboard(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    std::string path = TakeString(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (!path.empty()) result = path;
  }
  gtk_widget_destroy(dialog);
  Settle();
  return result;
}

// The save dialog's extension rule, applied when the user accepts.
struct SaveState {
  std::vector<GtkFileFilter*> filters;
  const std::vector<FileFilter>* types = nullptr;
  std::string path;  // the accepted path with its extension
};

std::string WithDefaultExtension(GtkFileChooser* chooser, const SaveState& s, std::string path) {
  const std::string base = BaseName(path);
  if (base.empty() || base.find('.') != std::string::npos) return path;
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  auto it = std::find(s.filters.begin(), s.filters.end(), current);
  if (it == s.filters.end()) return path;
  const FileFilter& type = (*s.types)[static_cast<size_t>(it - s.filters.begin())];
  if (type.patterns.empty()) return path;
  const std::string& p = type.patterns.front();
  if (p.size() < 3 || p.compare(0, 2, "*.") != 0) return path;
  const std::string ext = p.substr(2);
  if (ext.find_first_of("*?") != std::string::npos) return path;
  return path + "." + ext;
}

bool ConfirmReplace(GtkWindow* parent, const std::string& path) {
  const std::string base = BaseName(path);
  GtkWidget* ask = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, g_dgettext("gtk30", "A file named “%s” already exists.  Do you want to replace it?"),
      base.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(ask), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
                         g_dgettext("gtk30", "_Replace"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  const bool replace = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(ask);
  return replace;
}

void OnSaveResponse(GtkDialog* dialog, gint response, gpointer data) {
  if (response != GTK_RESPONSE_ACCEPT) return;
  auto* s = static_cast<SaveState*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::string typed = TakeString(gtk_file_chooser_get_filename(chooser));
  std::string path = WithDefaultExtension(chooser, *s, typed);
  // GTK asked about the name as typed; a name that gained an extension is asked about here.
  if (path != typed && g_file_test(path.c_str(), G_FILE_TEST_EXISTS) &&
      !ConfirmReplace(GTK_WINDOW(dialog), path)) {
    g_signal_stop_emission_by_name(dialog, "response");
    return;
  }
  s->path = path;
}

// The open dialog gives only a file that exists: a typed name of a missing file is refused with
// a message over the chooser, which stays open for another name.
void OnOpenResponse(GtkDialog* dialog, gint response, gpointer) {
  if (response != GTK_RESPONSE_ACCEPT) return;
  const std::string path = TakeString(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  if (!path.empty() && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return;
  g_signal_stop_emission_by_name(dialog, "response");
  const std::string base = BaseName(path);
  GtkWidget* say = gtk_message_dialog_new(
      GTK_WINDOW(dialog), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "ファイル “%s” は見つかりません。名前を確かめてください。",
      base.c_str());
  gtk_dialog_run(GTK_DIALOG(say));
  gtk_widget_destroy(say);
}

// The basic colours offered beside the user's own: a hue circle in two lightnesses and greys.
const uint32_t kBasicColors[24] = {
    0xFF0000, 0xFF8000, 0xFFFF00, 0x80FF00, 0x00FF00, 0x00FFFF, 0x0080FF, 0x0000FF,
    0x800000, 0x804000, 0x808000, 0x408000, 0x008000, 0x008080, 0x004080, 0x000080,
    0x000000, 0x202020, 0x404040, 0x808080, 0xA0A0A0, 0xC0C0C0, 0xE0E0E0, 0xFFFFFF,
};

GdkRGBA ToRgba(uint32_t rgb) {
  GdkRGBA c;
  c.red = ((rgb >> 16) & 255) / 255.0;
  c.green = ((rgb >> 8) & 255) / 255.0;
  c.blue = (rgb & 255) / 255.0;
  c.alpha = 1.0;
  return c;
}

uint32_t FromRgba(const GdkRGBA& c) {
  auto byte = [](double v) {
    return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
  };
  return (byte(c.red) << 16) | (byte(c.green) << 8) | byte(c.blue);
}

}  // namespace

std::optional<std::string> ShowOpenFileDialog(Window* owner, const std::string& title,
                                              const std::vector<FileFilter>& filters) {
  if (!EnsureGtk()) return std::nullopt;
  GtkWidget* dialog = NewChooser(owner, title, GTK_FILE_CHOOSER_ACTION_OPEN,
                                 g_dgettext("gtk30", "_Open"));
  AddFilters(GTK_FILE_CHOOSER(dialog), filters);
  g_signal_connect(dialog, "response", G_CALLBACK(OnOpenResponse), nullptr);
  return RunChooser(dialog);
}

std::optional<std::string> ShowSaveFileDialog(Window* owner, const std::string& title,
                                              const std::vector<FileFilter>& filters) {
  if (!EnsureGtk()) return std::nullopt;
  GtkWidget* dialog = NewChooser(owner, title, GTK_FILE_CHOOSER_ACTION_SAVE,
                                 g_dgettext("gtk30", "_Save"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  SaveState state;
  state.types = &filters;
  state.filters = AddFilters(chooser, filters);
  g_signal_connect(dialog, "response", G_CALLBACK(OnSaveResponse), &state);
  std::optional<std::string> result;
  KeyboardFollowsDialogs keyboard(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT && !state.path.empty())
    result = state.path;
  gtk_widget_destroy(dialog);
  Settle();
  return result;
}

std::optional<std::string> ShowFolderDialog(Window* owner) {
  if (!EnsureGtk()) return std::nullopt;
  GtkWidget* dialog = NewChooser(owner, "フォルダーの選択", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                 g_dgettext("gtk30", "_Select"));
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
  return RunChooser(dialog);
}

std::optional<uint32_t> ShowColorDialog(Window* owner, uint32_t initial, uint32_t custom[16]) {
  if (!EnsureGtk()) return std::nullopt;
  GtkWidget* dialog = gtk_color_chooser_dialog_new("色の選択", nullptr);
  GtkColorChooser* chooser = GTK_COLOR_CHOOSER(dialog);
  gtk_color_chooser_set_use_alpha(chooser, FALSE);
  GdkRGBA basic[24], own[16];
  for (int i = 0; i < 24; ++i) basic[i] = ToRgba(kBasicColors[i]);
  for (int i = 0; i < 16; ++i) own[i] = ToRgba(custom[i] & 0xFFFFFF);
  gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 8, 24, basic);
  gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 8, 16, own);
  GdkRGBA start = ToRgba(initial);
  gtk_color_chooser_set_rgba(chooser, &start);
  AttachToOwner(dialog, owner);

  std::optional<uint32_t> result;
  KeyboardFollowsDialogs keyboard(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
    GdkRGBA chosen;
    gtk_color_chooser_get_rgba(chooser, &chosen);
    const uint32_t rgb = FromRgba(chosen);
    result = rgb;
    uint32_t* end = custom + 16;
    if (std::find_if(custom, end, [rgb](uint32_t c) { return (c & 0xFFFFFF) == rgb; }) == end) {
      std::copy_backward(custom, end - 1, end);
      custom[0] = rgb;
    }
  }
  gtk_widget_destroy(dialog);
  Settle();
  return result;
}

}  // namespace platform
