"""The Python client (tools/python/orvanel) driving a real board program.

The board is $ORVANEL_CLIENT_BOARD (sim, mps2-an386 or k60f; default sim),
found where ./run.sh builds it, or $ORVANEL_CLIENT_PROGRAM (and
$ORVANEL_CLIENT_IMAGE) when a stage builds it elsewhere.
"""

import os
import re

import pytest

from orvanel import Board, BoardError, BoardExited, BoardHalted

BOARD = os.environ.get("ORVANEL_CLIENT_BOARD", "sim")


def start(**kwargs):
    program = os.environ.get("ORVANEL_CLIENT_PROGRAM") or None
    image = os.environ.get("ORVANEL_CLIENT_IMAGE") or None
    return Board(BOARD, program=program, image=image, **kwargs)


def test_commands_and_control_answers_each_come_whole_and_in_order():
    with start() as board:
        assert board.startup.startswith("\r\n---")
        assert "FAT1                      ; Group of FAT1 commands" in board.startup
        status = board.command("FRTOS1 status")
        assert re.fullmatch(r"FRTOS1       : \r\n  Version    : V10\.0\.1\r\n"
                            r"  RTOS ticks : 100 Hz, 10 ms\r\n  Free heap  : \d+ bytes\r\n\r\n",
                            status), status
        # A multi-line answer is whole, and the one after it is its own.
        helptext = board.control("help")
        assert helptext.startswith("orvanel-sim control commands:\n")
        assert helptext.endswith("  quit          stop the simulator\n")
        assert re.fullmatch(r"leds at tick \d+: LED1 (on|off) \(\d+ changes\)(, LED\d "
                            r"(on|off) \(\d+ changes\)){3}\n", board.control("leds"))
        assert board.control("bogus thing") == \
            "orvanel-sim: unknown control command 'bogus thing' (try help)\n"
        assert board.control("card insert") == \
            "orvanel-sim: no card to insert (start with --card FILE)\n"
        # The serial line still answers after control traffic, and the
        # client's own markers never show in the messages.
        assert board.command("CLS1 status").startswith("CLS1         : \r\n")
        assert "orvanel-client" not in board.messages()
    assert board.returncode == 0


def test_a_card_image_is_made_used_and_locked(tmp_path):
    card = tmp_path / "card.img"
    with start(card=card) as board:
        board.command("FAT1 create NOTES.TXT")
        assert "NOTES.TXT" in board.command("FAT1 dir")
        assert f"new card image {card}" in board.messages()
        # One card, one board: a second board on it does not start.
        with pytest.raises(BoardExited) as second:
            start(card=card)
        assert second.value.status == 1
        assert "is in use by another board" in second.value.messages
        assert board.control("card remove") == "orvanel-sim: card removed\n"
    assert card.stat().st_size > 0
    # Closed, the image is free again and keeps what the board wrote.
    with start(card=card) as board:
        assert "NOTES.TXT" in board.command("FAT1 dir")


def test_a_fault_halts_the_command_and_reset_brings_the_shell_back():
    with start() as board:
        assert board.control("fault undefined") == \
            "orvanel-sim: fault armed for the running task\n"
        with pytest.raises(BoardHalted) as halt:
            board.wait_halted()
        assert "hard fault (undefined instruction)" in halt.value.report
        assert halt.value.values["_CFSR"] == 0x00010000
        assert "stacked_pc" in halt.value.values
        # A halted board takes no typing: the client says so at once.
        with pytest.raises(BoardHalted):
            board.command("CLS1 status")
        assert board.control("reset") == "orvanel-sim: reset\n"
        assert "CLS1                      ; Group of CLS1 commands" in board.startup
        assert board.command("CLS1 status").startswith("CLS1         : \r\n")


def test_a_command_that_the_board_halts_in_raises_with_the_report():
    with start() as board:
        board.control("fault divide")
        with pytest.raises(BoardHalted) as halt:
            # Typed while the fault strikes: what the board had not read yet
            # stays with the halted board, so the test ends it here.
            board.command("FRTOS1 tasklist")
        assert halt.value.values["_CFSR"] == 0x02000000
        assert board.halted == halt.value.report


def test_quit_ends_the_board_and_close_cleans_up():
    board = start()
    folder = os.path.dirname(board._socket_path)
    assert board.control("quit") == "orvanel-sim: quit\n"
    assert board.returncode == 0
    with pytest.raises(BoardExited):
        board.command("CLS1 status")
    board.close()
    board.close()
    assert not os.path.exists(folder)


def test_an_unbuilt_board_names_the_command_that_builds_it(tmp_path):
    with pytest.raises(BoardError, match=r"is not built: run \./run\.sh --board k60f first"):
        Board("k60f", root=str(tmp_path))
    with pytest.raises(ValueError, match="unknown board 'k64'"):
        Board("k64")
