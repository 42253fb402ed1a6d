#!/usr/bin/python3
"""Presses the primary button at a point of an X window and prints the moment of the press.

The moment is taken once the connection is made and the pointer is in place, just before the
press is sent: xdotool, started as a process of its own for the press, took 20-60 ms to start
here, which a timer started before it counted as the program's.
Usage: press.py WINDOW_ID X Y   (prints seconds since the epoch, as bash's $EPOCHREALTIME)
"""
import sys
import time

from Xlib import X, display
from Xlib.ext import xtest

screen = display.Display()
window = screen.create_resource_object("window", int(sys.argv[1], 0))
at = screen.screen().root.translate_coords(window, int(sys.argv[2]), int(sys.argv[3]))
xtest.fake_input(screen, X.MotionNotify, x=at.x, y=at.y)
screen.sync()
time.sleep(0.3)  # the button under the pointer knows it is hovered
pressed = time.time()
xtest.fake_input(screen, X.ButtonPress, 1)
xtest.fake_input(screen, X.ButtonRelease, 1)
screen.sync()
print("%.6f" % pressed)
