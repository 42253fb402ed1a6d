#!/usr/bin/python3
"""Asks an X window to close, as a window manager's close button does.

Xvfb runs no window manager, and `xdotool windowclose` destroys the window behind the client's
back, which Qt does not take as a close. This sends the WM_DELETE_WINDOW message instead.
Usage: close_window.py WINDOW_ID
"""
import sys

from Xlib import X, display
from Xlib.protocol import event

screen = display.Display()
window = screen.create_resource_object("window", int(sys.argv[1], 0))
protocols = screen.intern_atom("WM_PROTOCOLS")
delete_window = screen.intern_atom("WM_DELETE_WINDOW")
# A client that does not offer the close protocol would ignore the message.
offered = window.get_full_property(protocols, X.AnyPropertyType)
if offered is None or delete_window not in offered.value:
    sys.exit("window %s does not offer WM_DELETE_WINDOW" % sys.argv[1])
message = event.ClientMessage(window=window, client_type=protocols,
                              data=(32, [delete_window, X.CurrentTime, 0, 0, 0]))
window.send_event(message, event_mask=X.NoEventMask)
screen.sync()
