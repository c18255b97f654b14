// Downloads: what the engine cannot show, or what the menu saves.
#include <glib/gi18n.h>

#include "browser/WebKitComponent.h"

namespace browser {

void WebKitComponent::OnDownloadStarted(WebKitDownload* download) {
  Guarded([&] {
    // Not saved until the person is asked where.
    webkit_download_cancel(download);
  });
}

void WebKitComponent::CancelDownload(std::uint64_t id) {
  if (auto found = downloads_.find(id); found != downloads_.end())
    webkit_download_cancel(found->second);
}

}  // namespace browser
