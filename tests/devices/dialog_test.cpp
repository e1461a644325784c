// The dialogs: filters, and the real desktop dialogs under the test display driven from
// outside with xdotool as a user would (type a name and press Enter, or press Escape). The
// test's own thread plays the window thread, pumping the owner window's events and serving the
// request channel; a second thread plays the main thread and asks for the dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtk/gtk.h>
#include <unistd.h>

#include "app/engine.h"
#include "devices/device_services.h"
#include "platform/desktop_dialogs.h"
#include "platform/window.h"
#include "support/display_turn.h"
#include "support/temp_dir.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;

TEST(DialogFilter, PairsEndedByLineFeedsAndMalformedFiltersRefused) {
  struct Case {
    std::wstring filter;
    bool valid;
    std::vector<std::pair<std::string, std::vector<std::string>>> types;
  };
  const Case cases[] = {
      {L"", true, {}},
      {L"画像\n*.png\n", true, {{"画像", {"*.png"}}}},
      {L"Images\n*.png;*.jpg\nAll\n*.*\n", true, {{"Images", {"*.png", "*.jpg"}}, {"All", {"*.*"}}}},
      {L"Images\n*.png;;*.jpg;\n", true, {{"Images", {"*.png", "*.jpg"}}}},
      {L"Images\n*.png", false, {}},          // the last part is not ended
      {L"Images\n*.png\nAll\n", false, {}},   // a name without its pattern
  };
  for (const Case& c : cases) {
    auto parsed = ParseDialogFilter(c.filter);
    ASSERT_EQ(parsed.has_value(), c.valid) << std::string(c.filter.begin(), c.filter.end());
    if (!parsed) continue;
    ASSERT_EQ(parsed->size(), c.types.size());
    for (size_t i = 0; i < c.types.size(); ++i) {
      EXPECT_EQ((*parsed)[i].name, c.types[i].first);
      EXPECT_EQ((*parsed)[i].patterns, c.types[i].second);
    }
  }
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One xdotool command with a time limit, so that a stalled display cannot stall the test; true
// when it ran to its end.
bool Xdotool(const std::string& args, int seconds = 10) {
  return Shell("timeout " + std::to_string(seconds) + " xdotool " + args + " >/dev/null 2>&1") == 0;
}

// What a dialog shows, read where GTK runs (the window thread) through its main loop, so that
// the user's next key waits for what the user would wait for (the dialog on the screen with
// the keyboard, the location field open, the text typed) instead of for a guessed time.
struct DialogView {
  bool answered = false;  // the window thread ran the look within its time
  bool shown = false;     // the dialog is on the screen
  bool active = false;    // and has the keyboard
  std::string focus;      // the kind of widget with the keyboard in it
  std::string text;       // that widget's text, when it is an entry
  bool selection = false; // part of that text is selected (the field's completion)
  bool list = false;         // a pop-up list over the dialog (the field's completions)
  bool aboveShown = false;   // a window of GTK's over the dialog (a question, an error)
  bool aboveActive = false;  // it has the keyboard
  std::string aboveText;     // its message
  uint32_t colour = 0;       // a colour dialog's current colour, 0xRRGGBB

  std::string Describe() const {
    if (!answered) return "the window thread did not answer";
    if (!shown) return "no dialog on the screen";
    std::string d = std::string(active ? "has" : "does not have") + " the keyboard, focus in " +
                    (focus.empty() ? "nothing" : focus);
    if (focus.find("Entry") != std::string::npos)
      d += " reading \"" + text + "\"" + (selection ? " (with a selection)" : "");
    if (list) d += "; a pop-up list shows";
    if (aboveShown)
      d += "; over it, " + std::string(aboveActive ? "with" : "without") + " the keyboard: \"" +
           aboveText + "\"";
    return d;
  }
};

// Besides looking, this turns off the location field's completions (a list popping up under it
// and completed text inserted, selected): they come whenever GTK has listed a folder, at a
// moment the test cannot know, and the keys typed meanwhile go to the list or replace the
// completion. A user sees them and reacts; the test types blind, and what it checks (the path
// given back, the extension added, the question before replacing) does not depend on them.
DialogView LookOnTheWindowThread(const std::string& title) {
  DialogView view;
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* dialog = nullptr;
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    const char* t = gtk_window_get_title(window);
    if (t && title == t && gtk_widget_get_mapped(GTK_WIDGET(window))) dialog = window;
  }
  if (dialog) {
    view.shown = true;
    view.active = gtk_window_is_active(dialog);
    if (GtkWidget* focus = gtk_window_get_focus(dialog)) {
      view.focus = G_OBJECT_TYPE_NAME(focus);
      if (GTK_IS_ENTRY(focus)) {
        view.text = gtk_entry_get_text(GTK_ENTRY(focus));
        view.selection = gtk_editable_get_selection_bounds(GTK_EDITABLE(focus), nullptr, nullptr);
        if (GtkEntryCompletion* completion = gtk_entry_get_completion(GTK_ENTRY(focus))) {
          gtk_entry_completion_set_popup_completion(completion, FALSE);
          gtk_entry_completion_set_inline_completion(completion, FALSE);
        }
      }
    }
    if (GTK_IS_COLOR_CHOOSER(dialog)) {
      GdkRGBA c;
      gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &c);
      auto byte = [](double v) { return static_cast<uint32_t>(v * 255.0 + 0.5); };
      view.colour = (byte(c.red) << 16) | (byte(c.green) << 8) | byte(c.blue);
    }
    for (GList* w = windows; w; w = w->next) {
      GtkWindow* window = GTK_WINDOW(w->data);
      if (gtk_window_get_transient_for(window) != dialog || !gtk_widget_get_mapped(GTK_WIDGET(window)))
        continue;
      if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP) {
        view.list = true;
        continue;
      }
      view.aboveShown = true;
      view.aboveActive = gtk_window_is_active(window);
      if (GTK_IS_MESSAGE_DIALOG(window)) {
        gchar* text = nullptr;
        g_object_get(window, "text", &text, nullptr);
        view.aboveText = text ? text : "";
        g_free(text);
      }
    }
  }
  g_list_free(windows);
  view.answered = true;
  return view;
}

// Asks the window thread for a look: the request waits in GTK's main loop for the window
// thread to run it (never run here, as GTK is the window thread's alone), once GTK has handled
// the events before it (an idle source comes after them).
DialogView Look(const std::string& title) {
  struct Job {
    std::string title;
    std::promise<DialogView> view;
  };
  auto* job = new Job{title, {}};
  std::future<DialogView> answer = job->view.get_future();
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        j->view.set_value(LookOnTheWindowThread(j->title));
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<Job*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
  if (answer.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return DialogView();
  return answer.get();
}

// The dialog's window id, for the picture of a display on which a dialog stays open; empty
// when it does not show. The xwin helper finds it (xdotool's search reads only WM_NAME, which
// GTK writes in compound text for a Japanese title).
std::string DialogWindow(const std::string& title) {
  int status = -1;
  std::string window = test_support::Xwin("id " + Quote(title) + " 2", &status);
  while (!window.empty() && window.back() == '\n') window.pop_back();
  return status == 0 ? window : "";
}

// What the display looks like when a dialog did not react to the keys: who has the keyboard
// and the pointer, the window tree, and a picture of the screen when a tool can take one, so a
// failure on another machine can be understood afterwards.
void DescribeDisplay(const std::string& window) {
  std::fprintf(stderr, "dialog window: %s\n", window.empty() ? "not found" : window.c_str());
  Shell("{ echo focus: $(xdotool getwindowfocus 2>&1) \"$(xdotool getwindowfocus getwindowname "
        "2>&1)\"; echo pointer: $(xdotool getmouselocation 2>&1);"
        " xinput query-state 'Virtual core XTEST keyboard' 2>&1 | grep '=down';"
        " xwininfo -root -tree 2>&1 | grep -v '(has no name)' | head -60;"
        + (window.empty() ? std::string() : " xwininfo -id " + window + " 2>&1 | grep -i 'map state';")
        + " } >&2");
  if (Shell("command -v import >/dev/null") == 0) {
    const std::string shot = (fs::temp_directory_path() / ("plume-dialog-" + std::to_string(getpid()) + ".png")).string();
    if (Shell("import -window root " + Quote(shot) + " 2>/dev/null") == 0)
      std::fprintf(stderr, "screen: %s\n", shot.c_str());
  }
}

// One step of the user's: first wait until the dialog shows what the user waits for
// (`until`, described by `what`), then press `keys` (one xdotool command; none when empty).
// A step that `accepts` the name the location field reads: text the field added on its own
// (its completion of what was typed, selected or not) is deleted or the name typed again while
// waiting, and the keys are pressed again while the dialog still shows, a second after them,
// what it showed before them: the choosers sometimes ignore a Return that comes soon after the
// name is typed (seen with the save chooser), and a user would press it again.
struct Step {
  std::string what;
  std::function<bool(const DialogView&)> until;
  std::string keys;
  std::string accepts = std::string();
};
using Steps = std::vector<Step>;

bool HasKeyboard(const DialogView& v) { return v.shown && v.active && !v.aboveShown; }

// Opens the location field (ctrl+L), types the name of a file or folder in the folder the
// dialog shows and accepts it with Return. xdotool's `type` takes every argument after it as
// text, so the keys around it are commands of their own.
Steps TypeName(const std::string& name) {
  auto field = [](const DialogView& v) {
    return HasKeyboard(v) && v.focus.find("FileChooserEntry") != std::string::npos;
  };
  return {
      {"the dialog has the keyboard", HasKeyboard, "key ctrl+l"},
      {"the location field has the keyboard", field, "type --delay 15 " + Quote(name)},
      {"the location field reads the name, with no list of completions over it",
       [=](const DialogView& v) { return field(v) && v.text == name && !v.selection && !v.list; },
       "key Return", name},
  };
}
const Steps kCancel = {{"the dialog has the keyboard", HasKeyboard, "key Escape"}};

// GTK's question or message over the dialog, with the keyboard.
bool AskedAbove(const DialogView& v) { return v.shown && v.aboveShown && v.aboveActive; }

class DialogTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* wanted = std::getenv("PLUME_DIALOG_UI_TESTS");
    if (wanted && std::string(wanted) == "0") GTEST_SKIP() << "PLUME_DIALOG_UI_TESTS=0";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (Shell("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    // The keyboard is one per display: this test has the display to itself while it types.
    m_turn = std::make_unique<test_support::DisplayTurn>();
    ASSERT_TRUE(m_turn->Held()) << "cannot take the display's turn (its lock file)";
    // The test display has no session bus: settings live in memory and the accessibility
    // bridge stays off, instead of warnings about a bus that is not there.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // The file choosers start in the working directory: the test's own folder, whose few
    // files the dialog lists at once, so that names are typed there as a user would.
    m_home = fs::current_path();
    fs::current_path(m_dir.Path());
    ASSERT_TRUE(platform::InitVideo());
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    platform::WindowDesc desc;
    desc.title = L"Plume dialog owner";
    desc.opengl = false;
    desc.visible = true;
    m_owner = platform::Window::Create(desc);
    ASSERT_TRUE(m_owner);
    m_slot->m_dialog->Init(m_owner.get());
  }
  void TearDown() override {
    m_slot.reset();
    g_engine = nullptr;
    m_owner.reset();
    if (!m_home.empty()) fs::current_path(m_home);
    m_turn.reset();  // gives the display to the next test
  }

  // Runs `ask` on a main thread while this thread serves as the window thread, and `user` on a
  // third thread, as the user's keys. Every wait is bounded: a step whose dialog does not show
  // what it waits for within 10 s fails with what the dialog showed instead; a dialog that has
  // not closed 10 s after the last step is cancelled with Escape, and should even that not
  // close it, the program ends rather than hang.
  void Dialog(const std::function<void()>& ask, const std::string& title, const Steps& user) {
    std::atomic<bool> asked{false};
    std::thread mainThread([&] {
      ask();
      asked = true;
    });
    std::string failure;
    std::thread userThread([&] {
      for (const Step& step : user) {
        DialogView view;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!asked.load() && std::chrono::steady_clock::now() < end) {
          view = Look(title);
          if (step.until(view)) break;
          if (!step.accepts.empty() && view.focus.find("FileChooserEntry") != std::string::npos) {
            if (view.selection)
              Xdotool("key Delete");
            else if (step.accepts.rfind(view.text, 0) != 0)  // not on the way to the name
              Xdotool("key ctrl+a type --delay 15 " + Quote(step.accepts));
          }
          platform::SleepMs(50);
        }
        if (asked.load()) {
          failure = "the dialog closed before: " + step.what;
          break;
        }
        if (!step.until(view)) {
          failure = "waited in vain for: " + step.what + "; the dialog " + view.Describe();
          break;
        }
        if (!step.keys.empty() && !Xdotool(step.keys)) {
          failure = "xdotool did not complete: " + step.keys;
          break;
        }
        for (int again = 0; !step.accepts.empty() && again < 5; ++again) {
          bool unchanged = true;
          for (int i = 0; i < 20 && unchanged && !asked.load(); ++i) {
            platform::SleepMs(50);
            unchanged = step.until(Look(title));
          }
          if (!unchanged || asked.load()) break;
          Xdotool(step.keys);
        }
      }
      if (WaitFor(asked, 10)) return;
      const std::string window = DialogWindow(title);
      const std::string open = Look(title).Describe();
      std::fprintf(stderr, "the dialog \"%s\" is still open: %s\n", title.c_str(), open.c_str());
      if (failure.empty()) failure = "the dialog stayed open after the last step; it " + open;
      DescribeDisplay(window);
      // The first Escape may only close the location field or a message.
      if (!window.empty())
        Xdotool("windowfocus --sync " + window + " key Escape sleep 0.3 windowfocus " + window +
                " key Escape");
      if (WaitFor(asked, 10)) return;
      std::fprintf(stderr, "the dialog \"%s\" stays open after Escape (%s)\n", title.c_str(),
                   failure.empty() ? "every step done" : failure.c_str());
      std::_Exit(1);
    });
    INotifier& notifier = *m_slot->m_notifier;
    while (!asked.load()) {
      if (int code = notifier.Peek()) {
        switch (code) {
          case kRequestOpenDialog: m_slot->m_dialog->ShowOpenDialog(); break;
          case kRequestSaveDialog: m_slot->m_dialog->ShowSaveDialog(); break;
          case kRequestColorDialog: m_slot->m_dialog->ShowColorDialog(); break;
          case kRequestFolderDialog: m_slot->m_dialog->ShowFolderDialog(); break;
          default: break;
        }
        notifier.Done();
      }
      platform::Event event;
      while (platform::PollEvent(event)) {
      }
      platform::SleepMs(1);
    }
    mainThread.join();
    userThread.join();
    EXPECT_EQ(failure, "");
  }

  static bool WaitFor(const std::atomic<bool>& flag, int seconds) {
    for (int i = 0; i < seconds * 100 && !flag.load(); ++i) platform::SleepMs(10);
    return flag.load();
  }

  IDialog& Dialogs() { return *m_slot->m_dialog; }

  std::unique_ptr<Engine> m_slot;
  std::unique_ptr<platform::Window> m_owner;
  test_support::TempDir m_dir{"plume_dialog"};
  std::unique_ptr<test_support::DisplayTurn> m_turn;
  fs::path m_home;
};

TEST_F(DialogTest, OpenGivesTheTypedPathAndACancelLaterGivesNothing) {
  const std::string file = m_dir.FileString("picture.png");
  std::ofstream(file) << "x";
  const std::string title = "Plume open test";
  std::optional<std::wstring> result;
  auto open = [&] { result = Dialogs().OpenFile(L"Plume open test", L"Images\n*.png\n"); };
  Dialog(open, title, TypeName("picture.png"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(fs::path(*result), fs::path(file));

  Dialog(open, title, kCancel);
  EXPECT_FALSE(result.has_value()) << "a cancel after a success gives nothing, not the old path";
}

// A name the open dialog must not give: in a folder that does not exist (GTK's own message) or
// of a file that does not exist (ours, which names it). A message over the chooser says so; on
// a display without a window manager it must take the keyboard itself (else every key, Escape
// included, goes to the chooser it blocks) and give it back when it closes. The chooser stays
// open and gives nothing when the user then cancels.
TEST_F(DialogTest, AMessageRefusesAMissingNameAndGivesTheKeyboardBack) {
  std::ofstream(m_dir.FileString("present.png")) << "x";
  struct Case {
    std::string typed;
    std::string named;  // what the message must name
  };
  for (const Case& c : {Case{"missing/picture.png", ""}, Case{"absent.png", "absent.png"}}) {
    SCOPED_TRACE(c.typed);
    std::optional<std::wstring> result;
    Steps user = TypeName(c.typed);
    user.push_back({"the message has the keyboard",
                    [named = c.named](const DialogView& v) {
                      return AskedAbove(v) && v.aboveText.find(named) != std::string::npos;
                    },
                    "key Return"});
    // The first Escape closes the location field, which has the keyboard again; the second one
    // the chooser.
    user.push_back({"the chooser has the keyboard again", HasKeyboard, "key Escape"});
    user.push_back({"the location field has closed",
                    [](const DialogView& v) {
                      return HasKeyboard(v) && v.focus.find("FileChooserEntry") == std::string::npos;
                    },
                    "key Escape"});
    Dialog([&] { result = Dialogs().OpenFile(L"Plume open test", L""); }, "Plume open test", user);
    EXPECT_FALSE(result.has_value()) << "a missing name is never given";
  }
}

TEST_F(DialogTest, SaveAddsTheExtensionOfTheChosenType) {
  const std::string title = "Plume save test";
  std::optional<std::wstring> result;
  const std::string typed = m_dir.FileString("notes");
  Dialog([&] { result = Dialogs().SaveFile(L"Plume save test", L"Text\n*.TXT;*.md\nAll\n*.*\n"); },
         title, TypeName("notes"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(fs::path(*result), fs::path(typed + ".TXT"));

  const std::string named = m_dir.FileString("notes.md");
  auto save = [&] { result = Dialogs().SaveFile(L"Plume save test", L"Text\n*.txt\n"); };
  Dialog(save, title, TypeName("notes.md"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(fs::path(*result), fs::path(named)) << "a name with an extension keeps it";

  Dialog(save, title, kCancel);
  EXPECT_FALSE(result.has_value());
}

// A name that gains its extension on accepting may name a file that exists: the dialog asks
// before replacing it (Return keeps the default answer, Cancel; alt+R is Replace). The
// question takes the keyboard when it shows and gives it back to the chooser when it goes.
TEST_F(DialogTest, SaveAsksBeforeReplacingTheFileTheAddedExtensionNames) {
  const std::string title = "Plume save test";
  const std::string typed = m_dir.FileString("kept");
  std::ofstream(typed + ".txt") << "old";
  std::optional<std::wstring> result;
  auto save = [&] { result = Dialogs().SaveFile(L"Plume save test", L"Text\n*.txt\n"); };
  Steps keep = TypeName("kept");
  keep.push_back({"the question has the keyboard", AskedAbove, "key Return"});  // Cancel
  keep.push_back({"the chooser has the keyboard again", HasKeyboard, "key Escape"});
  Dialog(save, title, keep);
  EXPECT_FALSE(result.has_value()) << "not replaced, nothing chosen";

  Steps replace = TypeName("kept");
  replace.push_back({"the question has the keyboard", AskedAbove, "key alt+r"});
  Dialog(save, title, replace);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(fs::path(*result), fs::path(typed + ".txt"));
}

TEST_F(DialogTest, FolderGivesTheTypedFolder) {
  const std::string title = "フォルダーの選択";
  const fs::path folder = m_dir.Path() / "chosen";
  fs::create_directories(folder / "inner");
  std::optional<std::wstring> result;
  auto select = [&] { result = Dialogs().SelectFolder(); };
  Dialog(select, title, TypeName("chosen"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(fs::path(*result), folder);

  Dialog(select, title, kCancel);
  EXPECT_FALSE(result.has_value());
}

// The colour dialog shows three rows of basic colours (red, orange, yellow, ... first) and two
// rows of the user's own colours below them; the keyboard starts on red. Return on a swatch
// selects it; Return on the selected swatch accepts it.
TEST_F(DialogTest, ColourGivesTheChosenColourAndKeepsItAmongTheCustomOnes) {
  const std::string title = "色の選択";
  std::optional<uint32_t> result;
  auto select = [&] { result = Dialogs().SelectColor(); };
  auto selected = [](uint32_t colour) {
    return [colour](const DialogView& v) { return HasKeyboard(v) && v.colour == colour; };
  };
  Dialog(select, title,
         {{"the dialog has the keyboard", HasKeyboard, "key Right Right Return"},
          {"yellow is selected", selected(0xFFFF00), "key Return"}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 0xFFFFFF00u) << "yellow, alpha 255";
  EXPECT_EQ(DialogCustomColors()[0], 0xFFFF00u) << "the chosen colour leads the custom ones";
  EXPECT_EQ(DialogCustomColors()[1], 0xFFFFFFu);

  // The next dialog offers it: the first swatch of the custom rows.
  Dialog(select, title,
         {{"the dialog has the keyboard", HasKeyboard, "key Down Down Down Return"},
          {"yellow is selected", selected(0xFFFF00), "key Return"}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 0xFFFFFF00u);
  EXPECT_EQ(DialogCustomColors()[1], 0xFFFFFFu) << "a colour already kept is not kept twice";

  Dialog(select, title, kCancel);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(DialogCustomColors()[0], 0xFFFF00u);
}

}  // namespace
