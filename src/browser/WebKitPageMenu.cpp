#include "browser/WebKitPageMenu.h"

#include <glib/gi18n.h>

#include <string>
#include <vector>

namespace browser {

namespace {

// New windows open in this pane, so items that promise one are not offered;
// the plain "Open Link" does the same honestly. The inspector is off.
bool Promises(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return true;
    default:
      return false;
  }
}

// The page's own commands, which the pane offers itself.
bool PageCommand(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    default:
      return false;
  }
}

bool IsSeparator(WebKitContextMenuItem* item) {
  return webkit_context_menu_item_is_separator(item);
}

// No separator at either end or next to another.
void Tidy(WebKitContextMenu* menu) {
  bool previous_separator = true;
  std::vector<WebKitContextMenuItem*> drop;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const bool separator = IsSeparator(item);
    if (separator && previous_separator) drop.push_back(item);
    previous_separator = separator;
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  if (WebKitContextMenuItem* last = webkit_context_menu_last(menu); last && IsSeparator(last))
    webkit_context_menu_remove(menu, last);
}

// Takes out the page's commands and the promises of windows; answers where
// the commands stood, or -1 where the menu had none.
int DropOwnAndPromises(WebKitContextMenu* menu) {
  int commands_at = -1;
  std::vector<WebKitContextMenuItem*> drop;
  int position = 0;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next, ++position) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (PageCommand(action) && commands_at < 0) commands_at = position - int(drop.size());
    if (PageCommand(action) || Promises(action)) drop.push_back(item);
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  return commands_at;
}

}  // namespace

PageMenu::PageMenu(WebKitWebView* view, Component& commands, Report report)
    : view_(view), commands_(commands), report_(std::move(report)) {
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
}

PageMenu::~PageMenu() {
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean PageMenu::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                 WebKitHitTestResult*, gpointer data) {
  auto* self = static_cast<PageMenu*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    if (const int at = DropOwnAndPromises(menu); at >= 0) self->InsertCommands(menu, at);
    Tidy(menu);
    return webkit_context_menu_get_n_items(menu) == 0;
  });
}

void PageMenu::InsertCommands(WebKitContextMenu* menu, int at) {
  const bool shown = webkit_web_view_get_uri(view_) != nullptr;
  struct Command {
    const char* name;
    const char* label;
    bool enabled;
  };
  const Command commands[] = {
      {"back", _("_Back"), commands_.CanGoBack()},
      {"forward", _("_Forward"), commands_.CanGoForward()},
      {"stop", _("_Stop"), commands_.IsLoading()},
      {"reload", _("_Reload"), shown},
      {nullptr, nullptr, false},
      {"find", _("_Find…"), shown},
      {"print", _("_Print…"), shown},
  };
  for (const Command& command : commands) {
    if (!command.name) {
      webkit_context_menu_insert(menu, webkit_context_menu_item_new_separator(), at++);
      continue;
    }
    GSimpleAction* action = g_simple_action_new(command.name, nullptr);
    g_simple_action_set_enabled(action, command.enabled);
    g_signal_connect(action, "activate", G_CALLBACK(OnAction), this);
    webkit_context_menu_insert(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), command.label, nullptr),
        at++);
    g_object_unref(action);
  }
}

void PageMenu::OnAction(GSimpleAction* action, GVariant*, gpointer data) {
  auto* self = static_cast<PageMenu*>(data);
  Guarded(self->report_, [&] {
    Component& page = self->commands_;
    const std::string name = g_action_get_name(G_ACTION(action));
    if (name == "back")
      (void)page.GoBack();
    else if (name == "forward")
      (void)page.GoForward();
    else if (name == "stop")
      page.Stop();
    else if (name == "reload")
      page.Reload(false);
    else if (name == "find")
      page.signal_find_requested.emit();
    else if (name == "print")
      page.Print();
  });
}

}  // namespace browser
