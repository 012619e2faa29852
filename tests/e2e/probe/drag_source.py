#!/usr/bin/env python3
"""A file manager's stand-in: a small window at X,Y that a drag starting on
it carries the file URI of PATH from, as text/uri-list.

    drag_source.py PATH X Y
It prints READY once its window is shown."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    uri = GLib.filename_to_uri(path, None)
    window = Gtk.Window(title="drag-source")
    window.set_default_size(120, 120)
    window.move(x, y)
    box = Gtk.EventBox()
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                        Gdk.DragAction.COPY)
    box.connect("drag-data-get", lambda _w, _ctx, selection, _info, _time: selection.set_uris([uri]))
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: print("READY", flush=True))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
