"""Image files by extension, PNG or SVG, written whole or not at all."""
import io
import os

# Output formats by file extension. Metadata that changes from run to run (the writing software's
# version, the date) is left out, so the same trace gives the same file.
FORMATS = {
    ".png": ("png", {"Software": None}),
    ".svg": ("svg", {"Date": None, "Creator": None}),
}
DPI = 100


def output_format(path: str) -> str:
    """Returns the format a file of `path`'s extension is written in, or raises ValueError."""
    extension = os.path.splitext(path)[1].lower()
    if not extension:
        raise ValueError("no extension to name the format (use .png or .svg)")
    if extension not in FORMATS:
        raise ValueError(f"cannot write {extension!r} files (use .png or .svg)")
    return FORMATS[extension][0]


def write(figure, path: str) -> None:
    """Writes the matplotlib `figure` to `path` in the format its extension names. The file
    appears whole or not at all: the image is made in memory, written beside the target and then
    moved over it. Raises OSError when the file cannot be written."""
    fmt, metadata = FORMATS[os.path.splitext(path)[1].lower()]
    image = io.BytesIO()
    figure.savefig(image, format=fmt, dpi=DPI, metadata=metadata)
    partial = path + ".partial"
    try:
        with open(partial, "wb") as file:
            file.write(image.getvalue())
        os.replace(partial, path)
    except OSError:
        if os.path.exists(partial):
            os.remove(partial)
        raise
