"""The host's shared logger: every module logs through `logger`."""
import logging

logger = logging.getLogger("korvo")
logger.setLevel(logging.INFO)

# A host that configures logging itself keeps its own handlers; otherwise
# messages still reach the console.
if not logger.hasHandlers():
    _handler = logging.StreamHandler()  # stderr
    _handler.setFormatter(logging.Formatter("%(asctime)s %(levelname)s %(message)s"))
    logger.addHandler(_handler)
