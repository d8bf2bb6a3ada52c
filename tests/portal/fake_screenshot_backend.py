#!/usr/bin/env python3
"""A Screenshot backend for xdg-desktop-portal (org.freedesktop.impl.portal.Screenshot), for a
desktop whose own backend cannot take pictures (KWin 5.27 without its ScreenShot2 object): every
call answers with a fresh copy of one known picture.

    fake_screenshot_backend.py BUS_NAME PICTURE FOLDER LOG

Each call copies PICTURE to FOLDER/shot-N.png and answers Response 0 with its file:// uri.
LOG gets one line per call:
    call N handle=H app_id=A parent=P interactive=0|1 modal=0|1 uri=U
"""
import os
import shutil
import sys
import urllib.parse

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_PATH = '/org/freedesktop/portal/desktop'
SCREENSHOT = 'org.freedesktop.impl.portal.Screenshot'


# No "version" property on purpose: xdg-desktop-portal 1.16 then takes the backend as older than
# version 2 and calls it at once, where a version 2 backend would first have KDE's Access backend
# ask the user (a dialog nobody answers here) for a host program without a stored permission.
class Screenshot(dbus.service.Object):
    def __init__(self, bus, picture, folder, log):
        super().__init__(bus, PORTAL_PATH)
        self.picture = picture
        self.folder = folder
        self.log = log
        self.calls = 0

    @dbus.service.method(SCREENSHOT, in_signature='ossa{sv}', out_signature='ua{sv}')
    def Screenshot(self, handle, app_id, parent_window, options):
        self.calls += 1
        # A new file each time: the program removes the portal's file from its temporary folder.
        path = os.path.join(self.folder, 'shot-%d.png' % self.calls)
        shutil.copyfile(self.picture, path)
        uri = 'file://' + urllib.parse.quote(path)
        self.log('call %d handle=%s app_id=%s parent=%s interactive=%d modal=%d uri=%s' % (
            self.calls, handle, app_id, parent_window, bool(options.get('interactive', False)),
            bool(options.get('modal', False)), uri))
        return dbus.UInt32(0), dbus.Dictionary({'uri': dbus.String(uri)}, signature='sv')


def main():
    bus_name, picture, folder, log_path = sys.argv[1:5]
    log_file = open(log_path, 'a', buffering=1)

    def log(line):
        log_file.write(line + '\n')

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    Screenshot(bus, picture, folder, log)
    # Owned only once the object is exported, so that a caller never finds the name without it.
    name = dbus.service.BusName(bus_name, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)  # SIGTERM
    loop.run()
    del name


if __name__ == '__main__':
    main()
