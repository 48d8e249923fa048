# Reading what the programs wrote. Figures that tests compare to the bit
# come from the results file through jsonlite, whose number parser rounds
# correctly; the report's tables are read as data frames.

read_fit <- function(dir, base) {
  json_path <- file.path(dir, paste0(base, ".json"))
  files <- list(json = read_text(json_path))
  for (extra in c("items", "ids")) {
    path <- file.path(dir, paste0(base, ".", extra, ".csv"))
    if (file.exists(path)) files[[extra]] <- read_text(path)
  }
  fit <- list(results = jsonlite::fromJSON(files$json, simplifyVector = FALSE),
              tables = read_tables(dir, base),
              files = files, base = base)
  structure(fit, class = "pelmoran_fit")
}

read_text <- function(path) {
  paste(readLines(path, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
}

# Every table the report wrote, named by what follows the base name:
# BASE.item_fit.csv is tables$item_fit.
read_tables <- function(dir, base, skip = c("data", "items", "ids")) {
  files <- list.files(dir)
  prefix <- paste0(base, ".")
  files <- files[startsWith(files, prefix) & endsWith(files, ".csv")]
  names <- substr(files, nchar(prefix) + 1, nchar(files) - 4)
  keep <- grepl("^[a-z_]+$", names) & !names %in% skip
  tables <- lapply(file.path(dir, files[keep]), read_table)
  names(tables) <- names[keep]
  tables
}

# Read as text, then each column of numbers through jsonlite's parser:
# read.csv's own conversion can miss the last bit of a 17-digit number.
read_table <- function(path) {
  table <- utils::read.csv(path, stringsAsFactors = FALSE, check.names = FALSE,
                           na.strings = "", encoding = "UTF-8",
                           colClasses = "character")
  for (column in names(table)) table[[column]] <- typed_column(table[[column]])
  table
}

number_pattern <- "^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"

typed_column <- function(x) {
  given <- x[!is.na(x)]
  if (length(given) == 0) return(as.logical(x))
  if (all(given %in% c("true", "false"))) return(x == "true")
  if (all(grepl(number_pattern, given))) {
    out <- rep(NA_real_, length(x))
    out[!is.na(x)] <- jsonlite::parse_json(paste0("[", paste(given, collapse = ","), "]"),
                                           simplifyVector = TRUE)
    if (all(grepl("^-?[0-9]+$", given)) && all(abs(out[!is.na(out)]) < 2^31)) {
      return(as.integer(out))
    }
    return(out)
  }
  unescape_cell(x)
}

# The programs put an apostrophe before a cell a spreadsheet would take
# for a formula; the name itself is what follows it.
unescape_cell <- function(x) {
  sub("^'(?=[-=+@\t\r'\uff1d\uff0b\uff0d\uff20])", "", x, perl = TRUE)
}

# A JSON array with nulls as a numeric vector with NA.
num <- function(x) {
  if (is.null(x)) return(NA_real_)
  vapply(x, function(v) if (is.null(v)) NA_real_ else as.numeric(v), numeric(1))
}

# The preparer's item names, by item number (plain numbers without them).
item_names <- function(fit) {
  n <- fit$results$problem$items
  names <- as.character(seq_len(n))
  if (!is.null(fit$files$items)) {
    items <- utils::read.csv(text = fit$files$items, stringsAsFactors = FALSE,
                             check.names = FALSE)
    names[items$item] <- unescape_cell(as.character(items$name))
  }
  names
}

subset_names <- function(fit) {
  problem <- fit$results$problem
  labels <- vapply(problem$subsets, function(s) s$label, character(1))
  if (!is.null(fit$files$items)) {
    items <- utils::read.csv(text = fit$files$items, stringsAsFactors = FALSE,
                             check.names = FALSE)
    for (s in problem$subsets) {
      if (s$dimension < 2 || length(s$items) == 0) next
      named <- items$subset_name[match(s$items[[1]], items$item)]
      if (length(named) == 1 && !is.na(named) && nzchar(named)) {
        labels[s$dimension] <- unescape_cell(named)
      }
    }
  }
  labels
}

table_of <- function(fit, name, what) {
  table <- fit$tables[[name]]
  if (is.null(table)) {
    stop(sprintf("the results hold no %s (no %s.%s.csv was written)", what,
                 fit$base, name), call. = FALSE)
  }
  table
}
