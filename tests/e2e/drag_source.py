"""A window of another program with a file to drag, as a file manager offers
one: its address as a list of addresses. Usage: drag_source.py FILE; the
window's title is "Drag source"."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uri = GLib.filename_to_uri(sys.argv[1], None)
window = Gtk.Window(title="Drag source")
window.set_default_size(160, 80)
window.move(700, 500)
source = Gtk.Button(label="the file")
source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
source.drag_source_add_uri_targets()
source.connect("drag-data-get", lambda w, c, data, info, t: data.set_uris([uri]))
window.add(source)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
