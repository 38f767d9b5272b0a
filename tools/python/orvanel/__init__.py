"""Scripting the Orvanel boards from Python: the board program with its serial
line on pipes and its control commands on a Unix socket.

    from orvanel import Board

    with Board("sim", card="card.img") as board:
        print(board.command("FRTOS1 status"))
        print(board.control("leds"))
"""

from .board import (BOARDS, Board, BoardError, BoardExited, BoardHalted,
                    find_program, repository_root)

__all__ = ["BOARDS", "Board", "BoardError", "BoardExited", "BoardHalted",
           "find_program", "repository_root"]
