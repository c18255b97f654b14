"""Broken addresses, failing servers and dying pages: the window goes on, the
next address loads, and nothing is kept."""

import base64
import io
import os
import pwd
import shutil
import signal
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import wave

from harness import (Browser, Display, PANE, Server, Session, TEST_USER, attachment, colour_page,
                     free_port, wait_until)

GREEN, BLUE, RED = (0, 200, 0), (0, 0, 200), (200, 0, 0)


def hang(handler):
    """Accepts the request and never answers."""
    time.sleep(120)


LOGINS = []  # the Authorization each /login request came with


def login(handler):
    """Asks for a login; the right one gets the page."""
    LOGINS.append(handler.headers.get("Authorization"))
    if handler.headers.get("Authorization") == "Basic " + base64.b64encode(b"me:secret").decode():
        return colour_page(GREEN)
    handler.send_response(401)
    handler.send_header("WWW-Authenticate", 'Basic realm="test"')
    handler.send_header("Content-Length", "0")
    # The rig ends the connection of an answer made here: said, so that the
    # engine sends the login on a new one, not on this closing one.
    handler.send_header("Connection", "close")
    handler.end_headers()
    return None


def no_content(handler):
    handler.send_response(204)
    handler.end_headers()


def dialog_page(script):
    """A green page whose script opens a dialog once the page is shown."""
    return colour_page(GREEN, "<script>setTimeout(function(){%s},300)</script>" % script)


def tone():
    """A second of silence as a WAV file: media for the engine's player."""
    data = io.BytesIO()
    with wave.open(data, "wb") as sound:
        sound.setnchannels(1)
        sound.setsampwidth(2)
        sound.setframerate(8000)
        sound.writeframes(b"\0\0" * 8000)
    return data.getvalue()


def setUpModule():
    global display, server
    display = Session.display = Display()
    server = Server({
        "/green": colour_page(GREEN),
        "/blue": colour_page(BLUE),
        "/hang": hang,
        "/login": login,
        # A field for a file over the whole page; green once one is chosen.
        "/upload": colour_page(RED, "<input type=file id=f style='display:block;width:100%;"
                                    "height:100vh'><script>f.onchange=function(){document.body"
                                    ".style.background='rgb(0,200,0)';f.style.visibility="
                                    "'hidden'}</script>"),
        "/print": colour_page(GREEN, "<title>Quarterly report / 2026</title>"
                                     "<button style='display:block;width:100%;height:100vh;"
                                     "background:none;border:0' "
                                     "onclick='window.print()'>print</button>"),
        "/tone.wav": ("audio/wav", tone()),
        "/sound": colour_page(GREEN, "<audio src='/tone.wav' autoplay></audio>"),
        # Keeps 16 MB more every 80 ms, for good.
        "/grow": colour_page(RED, "<script>var kept=[];setInterval(function(){"
                                  "var a=new Float64Array(2097152);a.fill(1.5);kept.push(a)},80)"
                                  "</script>"),
        "/nc": no_content,
        "/attachment": attachment("data.bin", b"not for showing"),
        # Still coming when the program ends.
        "/slow.bin": attachment("slow.bin", b"x" * 6000000, slow=True),
        # Shown, then after a while never yields again.
        "/late": colour_page(GREEN, "<script>setTimeout(function(){for(;;){}},3000)</script>"),
        "/alert": dialog_page("alert('Hello')"),
        "/confirm": dialog_page("confirm('Sure?')"),
        "/prompt": dialog_page("prompt('Name?', 'x')"),
        # Asks before it is left, once something was typed into it.
        "/leave": colour_page(RED, "<input style='margin:20px'><script>onbeforeunload="
                                   "function(e){e.preventDefault();e.returnValue=''}</script>"),
        # Yields once so that the page paints, then never again.
        "/spin": colour_page(RED, "<script>setTimeout(function(){for(;;){}},300)</script>"),
    })


def tearDownModule():
    server.close()
    display.close()


class Faults(Session):
    def assert_still_works(self):
        b = self.browser
        self.assertTrue(b.alive(), b.output())
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN), "the next address did not load")

    def test_hostile_addresses(self):
        b = self.browser
        base = "http://127.0.0.1:%d" % server.port
        # What each gives: one error box, or the engine's error page in the pane,
        # or the page itself.
        cases = [
            ("http://", "box"), ("https:///", "box"), ("http://:80/", "box"),
            ("http://[::1", "box"), ("http://[zz::1]/", "box"),
            ("http://999.999.999.999/", "page"), ("http://127.0.0.1:99999/", "box"),
            ("foo:bar", "page"), ("javascript:document.body.style.background='red'", "box"),
            ("data:text/html,<body style='background:rgb(0,200,0)'>", GREEN),
            (base + "/%00%zz%", "page"), ("http://127.0.0.1/\x7f", "page"),
            ("http://" + "a" * 300 + ".test/", "box"),
            (base + "/" + "x" * 30000, "page"),
            # Full-width digits: a non-ASCII host that the engine maps to 127.0.0.1.
            ("http://\uff11\uff12\uff17.\uff10.\uff10.\uff11:%d/green" % server.port, GREEN),
            ("http://127.0.0.1:%d/" % free_port(), "page"),
            ("/nonexistent/page.html", "page"),
        ]
        for address, expected in cases:
            with self.subTest(address=address[:60]):
                b.type_address(server.url("/blue"))
                self.assertTrue(b.wait_colour(BLUE))
                if len(address) > 100 or not address.isascii() or not address.isprintable():
                    b.paste_address(address)
                else:
                    b.type_address(address)
                if expected == "box":
                    self.assertEqual(b.answer_boxes(), 1)
                elif expected == "page":
                    self.assertTrue(wait_until(lambda: b.pane_colour() not in (BLUE, GREEN, RED), 10))
                    self.assertEqual(b.error_boxes(), [])
                else:
                    self.assertTrue(b.wait_colour(expected))
                self.assertTrue(b.alive(), b.output())
        self.assert_still_works()

    def test_web_process_killed_or_crashed(self):
        b = self.browser
        # Killed from outside, and crashed (an abort, as a failed assertion in the engine does).
        for sig in (signal.SIGKILL, signal.SIGABRT):
            with self.subTest(signal=sig.name):
                # From another colour, so that blue on the screen is this load's and
                # its request has been counted.
                b.type_address(server.url("/green"))
                self.assertTrue(b.wait_colour(GREEN))
                b.type_address(server.url("/blue"))
                self.assertTrue(b.wait_colour(BLUE))
                before = server.count("/blue")
                for pid in b.pids("WebKitWebProces"):
                    os.kill(pid, sig)
                # The component's own page says that the page stopped.
                self.assertTrue(wait_until(lambda: b.pane_colour() == (255, 255, 255), 10))
                self.assertTrue(b.alive())
                b.press("Frissítés")
                self.assertTrue(b.wait_colour(BLUE))
                self.assertEqual(server.count("/blue"), before + 1)
        self.assert_still_works()

    def test_a_page_that_never_yields(self):
        b = self.browser
        for escape in ("same site", "Vissza"):
            with self.subTest(escape=escape):
                b.type_address(server.url("/green"))
                self.assertTrue(b.wait_colour(GREEN))
                b.type_address(server.url("/spin"))
                self.assertTrue(b.wait_colour(RED))
                time.sleep(1)
                # The window itself stays responsive.
                b.type_address("still typing", enter=False)
                self.assertEqual(b.address_box(), "still typing")
                if escape == "Vissza":
                    b.press("Vissza")
                    self.assertTrue(b.wait_colour(GREEN, 10))
                else:
                    b.type_address(server.url("/blue"))
                    self.assertTrue(b.wait_colour(BLUE, 10))

    def wait_dialog(self):
        """The engine draws a page's dialog over the middle of the pane."""
        b = self.browser
        return wait_until(lambda: b.pane_colour() not in (GREEN, BLUE, RED, None), 10)

    def test_a_dialog_of_the_page_is_closed_by_going_elsewhere(self):
        b = self.browser
        for kind in ("alert", "confirm", "prompt"):
            for escape in ("address", "Vissza"):
                with self.subTest(dialog=kind, escape=escape):
                    b.type_address(server.url("/blue"))
                    self.assertTrue(b.wait_colour(BLUE))
                    b.type_address(server.url("/" + kind))
                    self.assertTrue(self.wait_dialog())
                    time.sleep(1)
                    processes = set(b.pids("WebKitWebProces"))
                    requests = len(server.requests)
                    if escape == "Vissza":
                        b.press("Vissza")
                    else:
                        b.type_address(server.url("/blue"))
                    self.assertTrue(b.wait_colour(BLUE, 10))
                    # Past the engine's unresponsive mark: the page waited on
                    # the person, it was not stuck, so nothing was ended or
                    # sent again, and no dialog stays over the new page.
                    time.sleep(4)
                    self.assertEqual(b.pane_colour(), BLUE)
                    self.assertEqual(set(b.pids("WebKitWebProces")), processes)
                    self.assertNotIn("/" + kind, server.requests[requests:])
        self.assert_still_works()

    def test_leave_this_page_is_answered_by_the_person_alone(self):
        b = self.browser
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))
        b.type_address(server.url("/leave"))
        self.assertTrue(b.wait_colour(RED))
        b.click((60, 70))  # the field
        time.sleep(0.5)  # the focus reaches the page's process on its own time
        display.xdotool("type", "typed words")
        before = len(server.requests)
        b.type_address(server.url("/green"))
        self.assertTrue(self.wait_dialog(), "no question before leaving")
        processes = set(b.pids("WebKitWebProces"))
        # Unanswered, it stays: past the engine's unresponsive mark, and when
        # the person asks for yet another page.
        time.sleep(5)
        b.type_address(server.url("/blue"))
        time.sleep(4)
        self.assertNotIn(b.pane_colour(), (GREEN, BLUE))
        self.assertEqual(set(b.pids("WebKitWebProces")), processes)
        self.assertEqual(server.requests[before:], [])
        # Stay: the page and what was typed into it remain. The engine centres
        # the question in the pane, Stay on its left at the bottom.
        b.click((240, 227))
        self.assertTrue(b.wait_colour(RED))
        b.click((60, 70))
        display.xdotool("key", "ctrl+a", "ctrl+c")
        time.sleep(0.2)
        self.assertEqual(display.run("xclip", "-o", "-selection", "clipboard"), "typed words")
        # Leave (the default button): the page goes.
        b.type_address(server.url("/green"))
        self.assertTrue(self.wait_dialog())
        display.xdotool("key", "Return")
        self.assertTrue(b.wait_colour(GREEN))
        self.assertEqual(set(b.pids("WebKitWebProces")), processes)

    def test_a_request_that_ended_is_never_sent_again(self):
        b = self.browser
        # Each ends without a new page: a jump within the page, nothing to
        # show, a download (the person declines to save it). A later stuck moment of the page on
        # screen is the page's own: nothing ends it, nothing is sent again.
        for ending in ("/late#below", "/nc", "/attachment"):
            with self.subTest(ending=ending):
                # Away first: the stuck page of the row before stays drawn until another comes.
                b.type_address(server.url("/blue"))
                self.assertTrue(b.wait_colour(BLUE))
                b.type_address(server.url("/late"))
                self.assertTrue(b.wait_colour(GREEN))
                shown = time.monotonic()
                b.type_address(server.url(ending))
                if ending == "/attachment":
                    chooser = wait_until(lambda: display.windows("Save File"), 10)
                    self.assertTrue(chooser, "no file chooser for the download")
                    display.xdotool("windowactivate", "--sync", chooser[0], "key", "Escape")
                    self.assertTrue(wait_until(lambda: not display.windows("Save File"), 5))
                time.sleep(max(0.0, shown + 4 - time.monotonic()))
                requests = len(server.requests)
                processes = set(b.pids("WebKitWebProces"))
                b.click(PANE)  # input to the stuck page: the engine finds it unresponsive
                display.xdotool("key", "Down")
                time.sleep(6)
                self.assertEqual(server.requests[requests:], [])
                self.assertEqual(set(b.pids("WebKitWebProces")), processes)
                self.assertEqual(b.pane_colour(), GREEN)
        self.assert_still_works()

    def pane_text(self):
        """What the pane shows, read as a person would: select all, copy."""
        b = self.browser
        b.click((600, 250))
        display.xdotool("key", "ctrl+a", "ctrl+c")
        time.sleep(0.2)
        return display.run("xclip", "-o", "-selection", "clipboard")

    def test_a_page_that_grows_without_bound_is_ended(self):
        b = self.browser

        def resident(pid):
            try:
                with open("/proc/%d/status" % pid) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            return int(line.split()[1]) * 1024
            except OSError:
                pass
            return 0

        b.type_address(server.url("/grow"))
        self.assertTrue(b.wait_colour(RED))
        start, peak = time.monotonic(), 0
        while b.pane_colour() == RED and time.monotonic() - start < 180:
            processes = b.pids("WebKitWebProces")
            peak = max([peak] + [resident(pid) for pid in processes])
            if peak > 6 << 30:  # twice the highest limit: spare the machine
                for pid in processes:
                    os.kill(pid, signal.SIGKILL)
                self.fail("no limit acted: %d MB" % (peak >> 20))
            time.sleep(0.1)
        took = time.monotonic() - start
        print("\nmemory limit: the page was ended after %.1f s at a peak of %d MB"
              % (took, peak >> 20))
        self.assertNotEqual(b.pane_colour(), RED, "not ended within 180 s")
        self.assertTrue(b.alive(), b.output())
        self.assertIn("used too much memory", self.pane_text())
        b.press("Frissítés")
        self.assertTrue(b.wait_colour(RED))
        self.assert_still_works()

    def test_a_server_that_never_answers(self):
        b = self.browser
        b.type_address(server.url("/hang"))
        time.sleep(1)
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE, 5))

    def test_held_enter_and_many_navigations(self):
        b = self.browser
        b.type_address(server.url("/blue"), enter=False)
        display.xdotool("key", "--delay", "2", "--repeat", "300", "Return")
        self.assertTrue(b.wait_colour(BLUE))
        for i in range(100):
            display.xdotool("key", "ctrl+a", "BackSpace", "type", "--delay", "0",
                            server.url("/green" if i % 2 else "/blue"))
            display.xdotool("key", "Return")
        self.assertTrue(b.alive(), b.output())
        self.assertTrue(b.wait_colour(GREEN))

    def test_self_signed_certificate(self):
        b = self.browser
        with tempfile.TemporaryDirectory() as folder:
            cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
            tls = Server({"/red": colour_page(RED)})
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            tls.httpd.socket = context.wrap_socket(tls.httpd.socket, server_side=True)
            try:
                b.type_address("https://127.0.0.1:%d/red" % tls.port)
                # The engine's certificate error page, never the page's content.
                self.assertTrue(wait_until(lambda: b.pane_colour() not in (GREEN, BLUE), 10))
                time.sleep(2)
                self.assertNotEqual(b.pane_colour(), RED)
                self.assertEqual(tls.requests, [])
            finally:
                tls.close()
        self.assert_still_works()

    def test_web_content_runs_in_a_sandbox(self):
        def capabilities(pid):
            with open("/proc/%d/status" % pid) as f:
                return next(int(line.split()[1], 16) for line in f if line.startswith("CapEff:"))

        def as_root():
            own = Display()  # one program a screen: its window is the one found
            self.addCleanup(own.close)
            b = Browser(own, as_root=True)
            self.addCleanup(b.cleanup)
            b.wait_window()
            return b

        users = [("ordinary user", lambda: self.browser)]
        if os.geteuid() == 0:
            users.append(("root", as_root))
        for user, start in users:
            with self.subTest(user=user):
                b = start()
                b.type_address(server.url("/green"))
                self.assertTrue(b.wait_colour(GREEN))
                program = b.pids("bongeszo")[0]
                web = b.pids("WebKitWebProces")
                self.assertTrue(web)
                # Mount and pid namespaces of its own, as either user.
                for kind in ("mnt", "pid"):
                    own = os.readlink("/proc/%d/ns/%s" % (program, kind))
                    for pid in web:
                        self.assertNotEqual(os.readlink("/proc/%d/ns/%s" % (pid, kind)), own)
                warned = "running as root" in b.output()
                if b.as_root:
                    # The engine's sandbox leaves root's rights to a process of
                    # root's: the program says so at its start.
                    self.assertTrue(warned, b.output())
                else:
                    self.assertFalse(warned)
                    self.assertEqual([capabilities(pid) for pid in web], [0] * len(web))

    def test_a_login_in_the_address_is_sent_only_when_confirmed(self):
        b = self.browser
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))
        address = "http://me:secret@127.0.0.1:%d/login" % server.port
        before = len(server.requests)

        def enter_address():
            # A busy machine can drop a typed key, and a login mistyped is a
            # different login: the address is read back before Enter.
            for _ in range(3):
                b.type_address(address, enter=False)
                if b.address_box() == address:
                    break
            display.xdotool("key", "Return")

        # Declined (Enter: the safe answer is the default): nothing is sent, no error.
        enter_address()
        question = wait_until(b.error_boxes, 10)
        self.assertTrue(question, "no question before sending a login")
        display.xdotool("windowactivate", "--sync", question[0], "key", "Return")
        self.assertTrue(wait_until(lambda: not b.error_boxes(), 5))
        time.sleep(1)
        self.assertEqual(server.requests[before:], [])
        self.assertEqual(b.pane_colour(), BLUE)
        # Confirmed: the page gets the login as typed.
        enter_address()
        question = wait_until(b.error_boxes, 10)
        self.assertTrue(question, "no question before sending a login")
        # A busy machine may map the box before its buttons take keys: ask again.
        for _ in range(3):
            display.xdotool("windowactivate", "--sync", question[0], "key", "alt+l")
            if wait_until(lambda: not b.error_boxes(), 3):
                break
        self.assertTrue(wait_until(lambda: "/login" in server.requests[before:], 30),
                        "the confirmed login was not sent")
        self.assertTrue(b.wait_colour(GREEN, 30),
                        "logins sent %s; the pane shows %s\n%s" % (LOGINS, b.pane_colour(), b.output()))

    def test_z_nothing_is_kept(self):
        b = self.browser
        self.assertEqual(b.close_window(), 0, b.output())
        self.assertEqual(b.kept_files(), [])


class NothingIsKept(unittest.TestCase):
    maxDiff = None
    """Whatever the person does, the home stays empty and nothing of the
    program's outlives it. Each row is a program of its own."""

    def leftovers(self, b):
        """Processes that still run with the program's home, whoever started them."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if ("HOME=" + b.home).encode() in f.read().split(b"\0"):
                        with open("/proc/%s/comm" % entry) as name:
                            found.append((int(entry), name.read().strip()))
            except (OSError, ValueError):
                pass
        return found

    def upload(self, b):
        """Chooses a file of the home by its name alone: the chooser starts there."""
        with open(os.path.join(b.home, "chosen.txt"), "w") as chosen:
            chosen.write("chosen")
        os.chmod(chosen.name, 0o644)
        if os.geteuid() == 0 and not b.as_root:
            user = pwd.getpwnam(TEST_USER)
            os.chown(chosen.name, user.pw_uid, user.pw_gid)
        b.type_address(server.url("/upload"))
        self.assertTrue(b.wait_colour(RED))
        b.click(PANE)
        chooser = wait_until(lambda: display.windows("Select File"), 10)
        self.assertTrue(chooser, "no file chooser")
        # The file's name typed into the chooser's location; keys that come
        # before the chooser is ready for them are typed again.
        for _ in range(5):
            if b.pane_colour() == GREEN or not display.windows("Select File"):
                break
            display.xdotool("windowactivate", "--sync", chooser[0], "key", "ctrl+l")
            time.sleep(0.5)
            display.xdotool("key", "ctrl+a", "type", "--delay", "5", "chosen.txt")
            time.sleep(0.5)
            display.xdotool("key", "Return")
            b.wait_colour(GREEN, 5)
        self.assertTrue(b.wait_colour(GREEN), "the page got no file")
        return ["chosen.txt"]

    def print_to_file(self, b, folder=""):
        """Prints to a file named after the page's title, in `folder` of the home."""
        b.type_address(server.url("/print"))
        self.assertTrue(b.wait_colour(GREEN))
        b.click(PANE)
        dialog = wait_until(lambda: display.windows("Print"), 10)
        self.assertTrue(dialog, "no print dialog")
        # Its one printer, Print to File, writes the page's title as a PDF.
        # The printer shows once the dialog has looked for printers: until then
        # there is nothing to choose, so the keys are pressed again.
        name = os.path.join(folder, "Quarterly report   2026.pdf")
        output = os.path.join(b.home, name)
        printed = lambda: os.path.exists(output) and os.path.getsize(output)
        for _ in range(10):
            if printed() or not display.windows("Print"):
                break
            display.xdotool("windowactivate", "--sync", dialog[0], "key", "Down", "alt+p")
            wait_until(printed, 3)
        self.assertTrue(wait_until(printed, 10),
                        "nothing printed to %s: %s\n%s" % (name, b.kept_files(), b.output()))
        self.assertFalse(os.path.exists(os.path.join(b.root, "output.pdf")))
        return [name]

    def print_to_documents(self, b):
        """With a Documents folder of the desktop's, the print goes there."""
        return ["Dokumentumok", ".config/user-dirs.dirs"] + self.print_to_file(b, "Dokumentumok")

    def documents_folder(self, b):
        os.mkdir(os.path.join(b.home, "Dokumentumok"))
        with open(os.path.join(b.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Dokumentumok"\n')
        if os.geteuid() == 0 and not b.as_root:
            b.dirs.give_to(*(lambda u: (u.pw_uid, u.pw_gid))(pwd.getpwnam(TEST_USER)))

    def inspector(self, b):
        """Opens the inspector on a page, changes its zoom, which it keeps
        among its settings, and closes it."""
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN))
        def inspectors():
            found = []
            for w in display.windows(None):
                try:
                    if "Inspector" in (display.title(w) or ""):
                        found.append(w)
                except Exception:  # gone meanwhile
                    pass
            return found

        b.click(PANE)
        display.xdotool("key", "F12")
        opened = wait_until(inspectors, 20)
        self.assertTrue(opened, "no inspector\n" + b.output())
        time.sleep(2)
        display.xdotool("windowactivate", "--sync", opened[0], "key", "ctrl+plus", "ctrl+plus")
        time.sleep(1)
        display.close_window(opened[0])
        self.assertTrue(wait_until(lambda: opened[0] not in inspectors(), 10))
        return []

    def dialog(self, b):
        b.type_address(server.url("/alert"))
        self.assertTrue(wait_until(lambda: b.pane_colour() not in (GREEN, BLUE, RED, None), 10))

    def sound(self, b):
        b.type_address(server.url("/sound"))
        self.assertTrue(b.wait_colour(GREEN))
        time.sleep(2)

    def page(self, b):
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN))

    def chooser_open(self, b):
        """The upload's file chooser, open at the end; it makes the toolkit's config folder."""
        b.type_address(server.url("/upload"))
        self.assertTrue(b.wait_colour(RED))
        b.click(PANE)
        self.assertTrue(wait_until(lambda: display.windows("Select File"), 10), "no file chooser")

    def saved_so_far(self, b):
        return [name for name in os.listdir(b.root) if name.startswith("slow.bin")]

    def download_under_way(self, b):
        """A download the person chose a place for, still coming at the end."""
        b.type_address(server.url("/slow.bin"))
        chooser = wait_until(lambda: display.windows("Save File"), 10)
        self.assertTrue(chooser, "no file chooser")
        display.xdotool("windowactivate", "--sync", chooser[0])
        time.sleep(0.3)
        display.xdotool("key", "ctrl+a")
        display.xdotool("type", "--delay", "2", os.path.join(b.root, "slow.bin"))
        # A Return may only take the name field's completion: then one more.
        for _ in range(2):
            display.xdotool("key", "Return")
            if wait_until(lambda: not display.windows("Save File"), 2):
                break
        self.assertTrue(wait_until(lambda: self.saved_so_far(b), 10), "nothing written")

    def test_every_end_leaves_nothing(self):
        """The close button and the signals that end a program alike: the
        runtime folder, the toolkit's folders and a download's partial file go.
        SIGTERM (a session's logout) gives exit code 0, SIGINT and SIGHUP the
        shell's 130 and 129."""
        rows = [
            ("the close button", self.page, None, 0),
            ("SIGTERM", self.page, signal.SIGTERM, 0),
            ("SIGINT", self.page, signal.SIGINT, 130),
            ("SIGHUP", self.page, signal.SIGHUP, 129),
            ("SIGTERM over an upload's chooser", self.chooser_open, signal.SIGTERM, 0),
            ("SIGTERM over a page's dialog", self.dialog, signal.SIGTERM, 0),
            ("SIGTERM during a download", self.download_under_way, signal.SIGTERM, 0),
        ]
        for row, act, end, code in rows:
            with self.subTest(row=row):
                wait_until(lambda: not display.windows("Form1", visible=False), 10)
                b = Browser(display)
                try:
                    b.wait_window()
                    act(b)
                    began = time.monotonic()
                    if end is None:
                        ended = b.close_window()
                    else:
                        os.kill(b.program.pid(), end)
                        ended = b.wait_exit()
                    print("%s: ended in %.2f s" % (row, time.monotonic() - began))
                    self.assertEqual(ended, code, b.output())
                    self.assertEqual(b.kept_files(), [])
                    self.assertEqual(b.runtime_leftovers(), [])
                    self.assertEqual(self.saved_so_far(b), [])
                    self.assertTrue(wait_until(lambda: not self.leftovers(b), 5),
                                    self.leftovers(b))
                finally:
                    b.cleanup()

    def test_what_a_killed_run_leaves_the_next_start_clears(self):
        """SIGKILL, which no program can catch, leaves the runtime folder;
        the next start in the same session takes it away."""
        wait_until(lambda: not display.windows("Form1", visible=False), 10)
        killed = Browser(display)
        self.addCleanup(killed.cleanup)
        killed.wait_window()
        self.page(killed)
        os.kill(killed.program.pid(), signal.SIGKILL)
        killed.wait_exit()
        self.assertTrue(wait_until(lambda: not self.leftovers(killed), 10),
                        self.leftovers(killed))
        self.assertNotEqual(killed.runtime_leftovers(), [])
        following = Browser(display, env=killed.dirs.environment())
        self.addCleanup(following.cleanup)
        following.wait_window()
        self.assertEqual(following.close_window(), 0, following.output())
        self.assertEqual(killed.runtime_leftovers(), [])
        self.assertEqual(killed.kept_files(), [])

    def test_the_pages_cannot_write_the_runtime_folder(self):
        """The engine's sandbox binds into the pages' processes what they need
        of the runtime folder, none of it writable: the media registry too is
        built outside and only read there."""
        wait_until(lambda: not display.windows("Form1", visible=False), 10)
        b = Browser(display)
        self.addCleanup(b.cleanup)
        b.wait_window()
        self.page(b)
        pages = wait_until(lambda: b.pids("WebKitWebProces"), 10)
        self.assertTrue(pages)
        bound, writable = set(), set()
        for pid in pages:
            with open("/proc/%d/mountinfo" % pid) as f:
                for line in f:
                    point, options = line.split()[4:6]
                    if point.startswith(b.runtime + "/"):
                        entry = os.path.relpath(point, b.runtime).split(os.sep)[0]
                        bound.add(entry)
                        if "rw" in options.split(","):
                            writable.add(entry)
        self.assertEqual(sorted(writable), [], "writable from the sandbox")
        media = [entry for entry in bound if "-media-" in entry]
        self.assertEqual(len(media), 1, sorted(bound))
        registry = os.path.join(b.runtime, media[0], "registry.bin")
        self.assertTrue(wait_until(lambda: os.path.exists(registry), 10),
                        "no media registry: %s" % b.output())

    def test_the_home_stays_empty(self):
        rows = [
            ("an upload", self.upload, True),
            ("a print to file", self.print_to_file, True),
            ("a print to file, with a Documents folder", self.print_to_documents, True),
            ("the inspector, its zoom changed", self.inspector, True),
            ("a page's dialog, open at the end", self.dialog, True),
            ("sound", self.sound, True),
            # Outside a desktop session D-Bus would start a bus of its own
            # through X11, with an accessibility bus, and note it in the home.
            ("no session bus", self.page, False),
        ]
        for row, act, session_bus in rows:
            with self.subTest(row=row):
                # One program a screen: the window of the row before is gone.
                wait_until(lambda: not display.windows("Form1", visible=False), 10)
                env = None
                if act in (self.print_to_file, self.print_to_documents) and "ASAN_OPTIONS" in os.environ:
                    # GTK's print dialog keeps objects of its own past the end, in
                    # functions of its library that carry no name a suppression
                    # could give: the leak check is not this row's to make.
                    env = {"ASAN_OPTIONS": os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"}
                b = Browser(display, env=env, session_bus=session_bus)
                try:
                    if act == self.print_to_documents:
                        self.documents_folder(b)
                    b.wait_window()
                    chosen = act(b) or []
                    self.assertEqual(b.close_window(), 0, b.output())
                    # What the person made or saved themselves is all there is.
                    self.assertEqual(b.kept_files(), sorted(chosen))
                    self.assertEqual(b.runtime_leftovers(), [])
                    self.assertTrue(wait_until(lambda: not self.leftovers(b), 5),
                                    self.leftovers(b))
                finally:
                    b.cleanup()


class SandboxAtStartUp(unittest.TestCase):
    """Where the engine's sandbox cannot start, start-up says what is missing
    and no page is ever shown without it."""

    def test_a_sandbox_that_cannot_start_ends_start_up_with_the_fatal_report(self):
        if os.geteuid() != 0 and subprocess.run(
                ["unshare", "--user", "--map-root-user", "--mount", "true"],
                capture_output=True).returncode != 0:
            self.skipTest("no mount namespace of the test's own to stand files in")
        folder = tempfile.mkdtemp(prefix="bongeszo-sandbox-")
        self.addCleanup(shutil.rmtree, folder)
        missing = os.path.join(folder, "missing")  # there, but not a program
        with open(missing, "w"):
            pass
        # What bubblewrap says where user namespaces are refused.
        refusing = os.path.join(folder, "refusing")
        with open(refusing, "w") as f:
            f.write("#!/bin/sh\necho 'bwrap: No permissions to creating new namespace, likely "
                    "because the kernel does not allow non-privileged user namespaces.' >&2\n"
                    "exit 1\n")
        os.chmod(refusing, 0o755)
        cases = [
            ("no bubblewrap", "/usr/bin/bwrap", missing, "needs bubblewrap (/usr/bin/bwrap)"),
            ("namespaces refused", "/usr/bin/bwrap", refusing, "No permissions to creating new"),
            ("no D-Bus proxy", "/usr/bin/xdg-dbus-proxy", missing,
             "needs xdg-dbus-proxy (/usr/bin/xdg-dbus-proxy)"),
        ]
        for case, path, stand_in, words in cases:
            with self.subTest(case=case):
                b = Browser(display, replace=[(path, stand_in)])
                self.addCleanup(b.cleanup)
                box = wait_until(lambda: display.windows("Application Error"), 20)
                self.assertTrue(box, b.output())
                self.assertEqual(display.windows("Form1"), [])
                self.assertEqual(b.pids("WebKitWebProces"), [])
                display.xdotool("windowactivate", "--sync", box[0], "key", "Return")
                self.assertEqual(b.wait_exit(), 1, b.output())
                self.assertIn("Exception browser::ESandbox", b.output())
                self.assertIn(words, b.output())
                # The fatal report's exit leaves nothing behind either.
                self.assertEqual(b.runtime_leftovers(), [])


class Restarts(unittest.TestCase):
    """Processes that end on their own, each in a program of its own."""

    def start(self):
        b = Browser(display)
        self.addCleanup(b.cleanup)
        b.wait_window()
        return b

    def test_a_process_that_ends_before_the_first_page_restarts_quietly(self):
        b = self.start()
        # The process that the program starts while the person types.
        first = wait_until(lambda: b.pids("WebKitWebProces"), 10)
        self.assertTrue(first)
        time.sleep(1)
        for pid in first:
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(wait_until(lambda: set(b.pids("WebKitWebProces")) - set(first), 10),
                        "no new process")
        time.sleep(1)
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))
        self.assertNotIn("CRITICAL", b.output())
        self.assertNotIn("WARNING", b.output())

    def test_a_process_that_ends_at_each_start_is_given_up(self):
        b = self.start()
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))
        # Every process ends soon after it started, as when what it needs is
        # broken. (One that ends before it has told the engine it runs takes
        # the engine down: that moment is left out.)
        seen, stop = {}, threading.Event()

        def end_each():
            while not stop.is_set():
                for pid in b.pids("WebKitWebProces"):
                    if time.monotonic() - seen.setdefault(pid, time.monotonic()) > 0.5:
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                time.sleep(0.05)

        killer = threading.Thread(target=end_each)
        killer.start()
        try:
            # A few starts, then no more.
            time.sleep(8)
            given_up = len(seen)
            time.sleep(4)
            self.assertEqual(len(seen), given_up, "still starting processes")
            self.assertLessEqual(given_up, 5)
        finally:
            stop.set()
            killer.join()
        self.assertTrue(b.alive(), b.output())
        # The pane says so in its middle.
        self.assertNotIn(b.pane_colour(), (BLUE, None))
        # Asked again by the person, it tries again.
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN))


if __name__ == "__main__":
    unittest.main()

