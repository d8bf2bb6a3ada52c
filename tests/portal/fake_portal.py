#!/usr/bin/env python3
"""A stand-in for org.freedesktop.portal.Desktop's Screenshot interface, for the answers a real
portal rarely gives: cancelled, failed, none at all, odd locations, a path of its own choosing.

    fake_portal.py [--version N] PLAN LOG

Each Screenshot call takes (and removes) the first line of PLAN, split as a shell would:
    code N [opts]       Response N with no results
    file PATH [opts]    Response 0 with uri file://PATH
    uri URI [opts]      Response 0 with that uri as given
    silent              no Response; Close is logged
opts: delay=MS (wait before answering, default 50), early (answer before the call's reply),
other-handle (return a request path of its own instead of the one made from handle_token).
LOG gets one line per call and per Close. --version sets the interface version the portal
reports (2 unless given).
"""
import shlex
import sys
import urllib.parse

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_PATH = '/org/freedesktop/portal/desktop'
SCREENSHOT = 'org.freedesktop.portal.Screenshot'
REQUEST = 'org.freedesktop.portal.Request'


class Request(dbus.service.Object):
    def __init__(self, bus, path, log):
        super().__init__(bus, path)
        self.path = path
        self.log = log
        self.open = True

    @dbus.service.method(REQUEST, in_signature='', out_signature='')
    def Close(self):
        self.log('close %s' % self.path)
        self.finish()

    @dbus.service.signal(REQUEST, signature='ua{sv}')
    def Response(self, code, results):
        pass

    def answer(self, code, results):
        if self.open:
            self.Response(dbus.UInt32(code), dbus.Dictionary(results, signature='sv'))
            self.finish()
        return False  # one shot for GLib.timeout_add

    def finish(self):
        if self.open:
            self.open = False
            self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, plan, log, version):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.plan = plan
        self.log = log
        self.version = version
        self.calls = 0
        self.requests = []

    def next_answer(self):
        with open(self.plan) as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        with open(self.plan, 'w') as f:
            f.write(''.join(line + '\n' for line in lines[1:]))
        return shlex.split(lines[0]) if lines else ['code', '2']

    @dbus.service.method(SCREENSHOT, in_signature='sa{sv}', out_signature='o', sender_keyword='sender')
    def Screenshot(self, parent_window, options, sender):
        self.calls += 1
        token = str(options.get('handle_token', ''))
        words = self.next_answer()
        kind, rest = words[0], words[1:]
        arg = rest.pop(0) if kind != 'silent' and rest else ''
        opts = dict(w.split('=', 1) if '=' in w else (w, '') for w in rest)
        if 'other-handle' in opts:
            handle = '%s/request/elsewhere/call%d' % (PORTAL_PATH, self.calls)
        else:
            handle = '%s/request/%s/%s' % (PORTAL_PATH, sender.lstrip(':').replace('.', '_'), token)
        self.log('call handle=%s token=%s interactive=%d parent=%r answer=%s' %
                 (handle, token, int(bool(options.get('interactive', True))), str(parent_window), ' '.join(words)))
        request = Request(self.bus, handle, self.log)
        self.requests.append(request)
        if kind == 'code':
            code, results = int(arg), {}
        elif kind == 'file':
            code, results = 0, {'uri': dbus.String('file://' + urllib.parse.quote(arg))}
        elif kind == 'uri':
            code, results = 0, {'uri': dbus.String(arg)}
        else:
            return dbus.ObjectPath(handle)
        if 'early' in opts:
            request.answer(code, results)
        else:
            GLib.timeout_add(int(opts.get('delay', '50')), request.answer, code, results)
        return dbus.ObjectPath(handle)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface == SCREENSHOT and name == 'version':
            return dbus.UInt32(self.version)
        raise dbus.exceptions.DBusException('no property %s.%s' % (interface, name),
                                            name='org.freedesktop.DBus.Error.UnknownProperty')

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return dbus.Dictionary({'version': dbus.UInt32(self.version)} if interface == SCREENSHOT else {},
                               signature='sv')


def main():
    args = sys.argv[1:]
    version = 2
    if args[:1] == ['--version'] and len(args) > 1 and args[1].isdigit():
        version = int(args[1])
        args = args[2:]
    if len(args) != 2:
        sys.exit('usage: fake_portal.py [--version N] PLAN LOG')
    plan, log_path = args

    def log(line):
        with open(log_path, 'a') as f:
            f.write(line + '\n')

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, plan, log, version)
    # The name last, so that a caller who sees it finds the object ready.
    name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus, do_not_queue=True)
    log('ready')
    GLib.MainLoop().run()
    del portal, name


if __name__ == '__main__':
    main()
