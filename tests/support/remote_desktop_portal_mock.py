'''The desktop portal's RemoteDesktop and Clipboard interfaces as GNOME 46 serves them, for tests.

A python-dbusmock template, loaded on a private session bus with
    python3 -m dbusmock --session --template remote_desktop_portal_mock.py [-p '{"version": 1}']

What it does like the desktop: version 2 of the interface (keyboard, pointer and touchscreen),
every call answered through the Response signal of a Request object named after the caller and
its handle_token; sessions named after the caller and their session_handle_token, usable only by
that caller and closed when it leaves the bus; Start shows the "allow remote interaction" dialog
unless SelectDevices brought the restore token of the last session (each token is good once, and
every Start with persist_mode gives a new one); keys by keysym on a started session with the
keyboard granted. The desktop keeps a count of presses per session and key: a release of a key
that is not down is dropped (as Mutter does), and a closing session lets go of its keys.

The clipboard (org.freedesktop.portal.Clipboard, unless the parameter "clipboard" is false, as
on GNOME before 45): a session that called RequestClipboard before Start is started with
clipboard_enabled. It is told of every new owner of the desktop's clipboard
(SelectionOwnerChanged: its formats, and whether the session itself owns it), the current one
included as the session starts; it reads another owner's content through a pipe
(SelectionRead), offers its own (SetSelection) and writes it when an application pastes
(SelectionTransfer, SelectionWrite, SelectionWriteDone).

What the test drives, on the org.freedesktop.DBus.Mock interface of the main object:
  SetDialogAnswer(i)     0: the user allows, 1: the user refuses, -1: the dialog stays open
  AnswerDialog(u)        answers the open dialog with this response code
  DialogsShown() -> u    dialogs shown so far
  CloseSessionAfterKeys(u n)   every session closes (Closed) right after its n-th key call
  CloseSessions()        the desktop ends every session now
  SelectedDevices() -> aa{sv}  the options of every SelectDevices, in order
  Keys() -> a(siu)       every key call: session, keysym, state (1 press, 0 release)
  KeysDown() -> a(si)    keys down in sessions still open
  UnpairedReleases() -> u      releases of keys that were not down
  SetClipboard(a{say})   another application copies this content (formats and bytes)
  Paste(s) -> u          the focused application pastes this format: a transfer from the
                         owning session begins (its serial), or 0 when no session owns it
  Transferred(u) -> (bay)      whether the transfer is done, and the bytes written
  ClipboardFormats() -> as     the formats on the clipboard now
  ClipboardOwner() -> s        the session that owns it ('' for another application)
'''

import os
import threading
import uuid

import dbus
import dbus.lowlevel
from gi.repository import GLib

from dbusmock import MOCK_IFACE, get_object

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.RemoteDesktop'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'
SESSION_IFACE = 'org.freedesktop.portal.Session'
CLIPBOARD_IFACE = 'org.freedesktop.portal.Clipboard'
KEYBOARD = 1
ALL_DEVICES = 7

# The desktop's state; one template per process.
state = {
    'version': 2,
    'dialog_answer': 0,
    'pending_dialog': None,  # (request path, session) of the dialog on screen
    'dialogs': 0,
    'close_after_keys': 0,
    'valid_token': None,  # the restore token the next session may bring
    'sessions': {},  # path -> {'owner', 'devices', 'token', 'started', 'keys', 'down'}
    'selected': [],
    'keys': [],
    'unpaired': 0,
    'request_counter': 0,
    'main': None,
    # The desktop's clipboard: formats with their bytes (another application's), or the
    # session that owns it with the formats it offers.
    'clipboard': {},
    'clipboard_owner': None,
    'serial': 0,
    'transfers': {},  # serial -> {'session', 'format', 'data', 'done'}
}


def _sender_part(sender):
    return str(sender)[1:].replace('.', '_')


def _request_path(sender, options):
    token = options.get('handle_token')
    if not token:
        state['request_counter'] += 1
        token = f't{state["request_counter"]}'
    return dbus.ObjectPath(f'{MAIN_OBJ}/request/{_sender_part(sender)}/{token}')


def _respond(path, code, results):
    '''The Response of a request, once the call that made it has returned.'''
    def emit():
        message = dbus.lowlevel.SignalMessage(path, REQUEST_IFACE, 'Response')
        message.append(dbus.UInt32(code), dbus.Dictionary(results, signature='sv'),
                       signature='ua{sv}')
        state['main'].connection.send_message(message)
        return False
    GLib.idle_add(emit)


def _session_of(sender, path):
    session = state['sessions'].get(str(path))
    if session is None or session['owner'] != str(sender):
        raise dbus.exceptions.DBusException('Invalid session',
                                            name='org.freedesktop.DBus.Error.AccessDenied')
    return session


def _close(path, emit_closed):
    session = state['sessions'].pop(str(path), None)
    if session is None:
        return
    # The desktop removes the session's keyboard, and the keys it holds come up with it.
    session['down'].clear()
    # What the session offered goes with it.
    if state['clipboard_owner'] == str(path):
        state['clipboard_owner'] = None
        state['clipboard'] = {}
    if state['pending_dialog'] and state['pending_dialog'][1] == str(path):
        state['pending_dialog'] = None
    if emit_closed:
        message = dbus.lowlevel.SignalMessage(path, SESSION_IFACE, 'Closed')
        message.append(dbus.Dictionary({}, signature='sv'), signature='a{sv}')
        state['main'].connection.send_message(message)
    try:
        state['main'].RemoveObject(path)
    except dbus.exceptions.DBusException:
        pass


def _owner_changed(path, session):
    '''SelectionOwnerChanged to one session, as the portal sends it.'''
    owner = state['clipboard_owner']
    formats = state['sessions'][owner]['offered'] if owner in state['sessions'] else \
        list(state['clipboard'])
    options = {'mime_types': dbus.Array(formats, signature='s'),
               'session_is_owner': dbus.Boolean(owner == path)}
    message = dbus.lowlevel.SignalMessage(MAIN_OBJ, CLIPBOARD_IFACE, 'SelectionOwnerChanged')
    message.set_destination(session['owner'])
    message.append(dbus.ObjectPath(path), dbus.Dictionary(options, signature='sv'),
                   signature='oa{sv}')
    state['main'].connection.send_message(message)


def _announce_owner():
    for path, session in state['sessions'].items():
        if session.get('clipboard_enabled'):
            _owner_changed(path, session)


def _clipboard_session(sender, path):
    session = _session_of(sender, path)
    if not session.get('clipboard_enabled'):
        raise dbus.exceptions.DBusException('Clipboard not enabled for this session',
                                            name='org.freedesktop.DBus.Error.AccessDenied')
    return session


def _finish_start(request, path, code):
    session = state['sessions'].get(path)
    if session is None:
        return
    if code != 0:
        _respond(request, code, {})
        # A refused session is over.
        _close(path, emit_closed=False)
        return
    session['started'] = True
    results = {'devices': dbus.UInt32(session['devices'])}
    if session.get('clipboard_requested'):
        session['clipboard_enabled'] = True
        results['clipboard_enabled'] = dbus.Boolean(True)
        # The session learns what the clipboard holds as it starts (before Start's answer).
        _owner_changed(path, session)
    if session['persist']:
        token = str(uuid.uuid4())
        state['valid_token'] = token
        results['restore_token'] = token
        results['persist_mode'] = dbus.UInt32(session['persist'])
    _respond(request, 0, results)


def load(mock, parameters):
    state['main'] = mock
    state['version'] = int(parameters.get('version', 2))
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'version': dbus.UInt32(state['version']),
        'AvailableDeviceTypes': dbus.UInt32(ALL_DEVICES),
    }, signature='sv'))
    state['has_clipboard'] = bool(parameters.get('clipboard', True))
    if state['has_clipboard']:
        mock.AddProperties(CLIPBOARD_IFACE, dbus.Dictionary({'version': dbus.UInt32(1)},
                                                            signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
def CreateSession(self, options, sender=None):
    request = _request_path(sender, options)
    token = options.get('session_handle_token') or uuid.uuid4().hex
    path = f'{MAIN_OBJ}/session/{_sender_part(sender)}/{token}'
    if path in state['sessions']:
        raise dbus.exceptions.DBusException('Session exists',
                                            name='org.freedesktop.portal.Error.Failed')
    state['sessions'][path] = {'owner': str(sender), 'devices': 0, 'persist': 0, 'token': None,
                               'started': False, 'keys': 0, 'down': {}, 'offered': []}
    self.AddObject(path, SESSION_IFACE, {'version': dbus.UInt32(1)}, [])
    get_object(path).AddMethod(SESSION_IFACE, 'Close', '', '',
                               lambda obj: _close(obj.path, emit_closed=False))

    def owner_changed(new_owner, path=path):
        if not new_owner:
            _close(path, emit_closed=False)
    self.connection.watch_name_owner(str(sender), owner_changed)
    # Like the portal: the handle as a string.
    _respond(request, 0, {'session_handle': path})
    return request


@dbus.service.method(MAIN_IFACE, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
def SelectDevices(self, session_handle, options, sender=None):
    session = _session_of(sender, session_handle)
    request = _request_path(sender, options)
    state['selected'].append(dbus.Dictionary(
        {k: v for k, v in options.items() if k != 'handle_token'}, signature='sv'))
    session['devices'] = int(options.get('types', ALL_DEVICES)) & ALL_DEVICES
    if state['version'] >= 2:
        session['persist'] = int(options.get('persist_mode', 0))
        session['token'] = options.get('restore_token')
    _respond(request, 0, {})
    return request


@dbus.service.method(MAIN_IFACE, in_signature='osa{sv}', out_signature='o', sender_keyword='sender')
def Start(self, session_handle, parent_window, options, sender=None):
    session = _session_of(sender, session_handle)
    request = _request_path(sender, options)
    path = str(session_handle)
    token = session['token']
    if token is not None and token == state['valid_token']:
        # Restored: the user allowed this before, no dialog.
        state['valid_token'] = None
        _finish_start(request, path, 0)
        return request
    if token is not None:
        state['valid_token'] = None
    state['dialogs'] += 1
    answer = state['dialog_answer']
    if answer < 0:
        state['pending_dialog'] = (request, path)
    else:
        _finish_start(request, path, answer)
    return request


@dbus.service.method(MAIN_IFACE, in_signature='oa{sv}iu', out_signature='',
                     sender_keyword='sender')
def NotifyKeyboardKeysym(self, session_handle, options, keysym, key_state, sender=None):
    session = _session_of(sender, session_handle)
    if not session['started'] or not session['devices'] & KEYBOARD:
        raise dbus.exceptions.DBusException('Session is not allowed to send keys',
                                            name='org.freedesktop.DBus.Error.AccessDenied')
    path = str(session_handle)
    keysym = int(keysym)
    pressed = int(key_state) != 0
    state['keys'].append(dbus.Struct((path, dbus.Int32(keysym), dbus.UInt32(int(pressed))),
                                     signature='siu'))
    down = session['down']
    if pressed:
        down[keysym] = down.get(keysym, 0) + 1
    elif down.get(keysym, 0) > 0:
        down[keysym] -= 1
        if not down[keysym]:
            del down[keysym]
    else:
        state['unpaired'] += 1
    session['keys'] += 1
    if state['close_after_keys'] and session['keys'] >= state['close_after_keys']:
        _close(path, emit_closed=True)


@dbus.service.method(MOCK_IFACE, in_signature='i', out_signature='')
def SetDialogAnswer(self, answer):
    state['dialog_answer'] = int(answer)


@dbus.service.method(MOCK_IFACE, in_signature='u', out_signature='')
def AnswerDialog(self, code):
    pending = state['pending_dialog']
    if pending is None:
        raise dbus.exceptions.DBusException('No dialog open',
                                            name='org.freedesktop.DBus.Error.Failed')
    state['pending_dialog'] = None
    _finish_start(pending[0], pending[1], int(code))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def DialogsShown(self):
    return dbus.UInt32(state['dialogs'])


@dbus.service.method(MOCK_IFACE, in_signature='u', out_signature='')
def CloseSessionAfterKeys(self, count):
    state['close_after_keys'] = int(count)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def CloseSessions(self):
    for path in list(state['sessions']):
        _close(path, emit_closed=True)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='aa{sv}')
def SelectedDevices(self):
    return dbus.Array(state['selected'], signature='a{sv}')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(siu)')
def Keys(self):
    return dbus.Array(state['keys'], signature='(siu)')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(si)')
def KeysDown(self):
    return dbus.Array([dbus.Struct((path, dbus.Int32(keysym)), signature='si')
                       for path, session in state['sessions'].items()
                       for keysym in session['down']], signature='(si)')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def UnpairedReleases(self):
    return dbus.UInt32(state['unpaired'])


def _pipe_out(data):
    '''The read end of a pipe that gives data, written from a thread (a pipe holds 64 KiB).'''
    read_end, write_end = os.pipe()

    def write():
        try:
            os.write(write_end, data)
        except OSError:
            pass
        finally:
            os.close(write_end)
    threading.Thread(target=write, daemon=True).start()
    fd = dbus.types.UnixFd(read_end)
    os.close(read_end)
    return fd


@dbus.service.method(CLIPBOARD_IFACE, in_signature='oa{sv}', out_signature='',
                     sender_keyword='sender')
def RequestClipboard(self, session_handle, options, sender=None):
    if not state['has_clipboard']:
        raise dbus.exceptions.DBusException('No such method',
                                            name='org.freedesktop.DBus.Error.UnknownMethod')
    session = _session_of(sender, session_handle)
    if session['started']:
        raise dbus.exceptions.DBusException('Clipboard requested after Start',
                                            name='org.freedesktop.portal.Error.Failed')
    session['clipboard_requested'] = True


@dbus.service.method(CLIPBOARD_IFACE, in_signature='oa{sv}', out_signature='',
                     sender_keyword='sender')
def SetSelection(self, session_handle, options, sender=None):
    session = _clipboard_session(sender, session_handle)
    session['offered'] = [str(f) for f in options.get('mime_types', [])]
    state['clipboard'] = {}
    state['clipboard_owner'] = str(session_handle) if session['offered'] else None
    _announce_owner()


@dbus.service.method(CLIPBOARD_IFACE, in_signature='ou', out_signature='h',
                     sender_keyword='sender')
def SelectionWrite(self, session_handle, serial, sender=None):
    _clipboard_session(sender, session_handle)
    transfer = state['transfers'].get(int(serial))
    if transfer is None or transfer['session'] != str(session_handle):
        raise dbus.exceptions.DBusException('Invalid serial',
                                            name='org.freedesktop.portal.Error.Failed')
    read_end, write_end = os.pipe()

    def readable(fd, condition):
        chunk = os.read(fd, 65536) if condition & GLib.IO_IN else b''
        if chunk:
            transfer['data'] += chunk
            return True
        os.close(fd)
        return False
    GLib.io_add_watch(read_end, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, readable)
    fd = dbus.types.UnixFd(write_end)
    os.close(write_end)
    return fd


@dbus.service.method(CLIPBOARD_IFACE, in_signature='oub', out_signature='',
                     sender_keyword='sender')
def SelectionWriteDone(self, session_handle, serial, success, sender=None):
    _clipboard_session(sender, session_handle)
    transfer = state['transfers'].get(int(serial))
    if transfer is not None and transfer['session'] == str(session_handle):
        transfer['done'] = True
        transfer['success'] = bool(success)


@dbus.service.method(CLIPBOARD_IFACE, in_signature='os', out_signature='h',
                     sender_keyword='sender')
def SelectionRead(self, session_handle, mime_type, sender=None):
    _clipboard_session(sender, session_handle)
    data = state['clipboard'].get(str(mime_type))
    if state['clipboard_owner'] is not None or data is None:
        raise dbus.exceptions.DBusException('Format not on the clipboard',
                                            name='org.freedesktop.portal.Error.Failed')
    return _pipe_out(bytes(data))


@dbus.service.method(MOCK_IFACE, in_signature='a{say}', out_signature='')
def SetClipboard(self, content):
    state['clipboard'] = {str(k): bytes(v) for k, v in content.items()}
    state['clipboard_owner'] = None
    _announce_owner()


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='u')
def Paste(self, mime_type):
    owner = state['clipboard_owner']
    if owner is None or str(mime_type) not in state['sessions'][owner]['offered']:
        return dbus.UInt32(0)
    state['serial'] += 1
    serial = state['serial']
    state['transfers'][serial] = {'session': owner, 'format': str(mime_type), 'data': b'',
                                  'done': False, 'success': False}
    message = dbus.lowlevel.SignalMessage(MAIN_OBJ, CLIPBOARD_IFACE, 'SelectionTransfer')
    message.set_destination(state['sessions'][owner]['owner'])
    message.append(dbus.ObjectPath(owner), str(mime_type), dbus.UInt32(serial), signature='osu')
    state['main'].connection.send_message(message)
    return dbus.UInt32(serial)


@dbus.service.method(MOCK_IFACE, in_signature='u', out_signature='bay')
def Transferred(self, serial):
    transfer = state['transfers'].get(int(serial))
    if transfer is None:
        return (False, dbus.ByteArray(b''))
    return (transfer['done'] and transfer['success'], dbus.ByteArray(transfer['data']))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def ClipboardFormats(self):
    owner = state['clipboard_owner']
    if owner is not None:
        return dbus.Array(state['sessions'][owner]['offered'], signature='s')
    return dbus.Array(list(state['clipboard']), signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='s')
def ClipboardOwner(self):
    return state['clipboard_owner'] or ''
