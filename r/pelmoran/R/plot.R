#' Plots of a fit in base graphics
#'
#' @param x a `"pelmoran_fit"`.
#' @param type `"trace"` (each item's category curves along the primary
#'   dimension), `"information"` (test information with the specific
#'   dimensions integrated out where the results have it), `"ld"` (a heat
#'   map of the residual correlations of the item pairs), `"iterations"`
#'   (log-likelihood by EM cycle) or `"scores"` (histogram of the primary
#'   scores).
#' @param items for `"trace"`: the item numbers or names to draw (all by
#'   default).
#' @param ... passed on to the plotting function.
#' @return `x`, invisibly.
#' @export
plot.pelmoran_fit <- function(x, type = c("trace", "information", "ld",
                                          "iterations", "scores"),
                              items = NULL, ...) {
  type <- match.arg(type)
  switch(type,
         trace = plot_trace(x, items, ...),
         information = plot_information(x, ...),
         ld = plot_ld(x, ...),
         iterations = plot_iterations(x, ...),
         scores = plot_scores(x, ...))
  invisible(x)
}

plot_trace <- function(fit, items, ...) {
  curves <- table_of(fit, "curves", "category curves")
  chosen <- unique(curves$item)
  if (!is.null(items)) {
    chosen <- if (is.character(items)) unique(curves$item[curves$name %in% items]) else items
    if (length(chosen) == 0) stop("no such items in the fit", call. = FALSE)
  }
  side <- ceiling(sqrt(length(chosen)))
  old <- graphics::par(mfrow = c(ceiling(length(chosen) / side), side),
                       mar = c(4, 4, 2, 1))
  on.exit(graphics::par(old))
  for (j in chosen) {
    c <- curves[curves$item == j, ]
    k <- sort(unique(c$category))
    graphics::plot(NA, xlim = range(c$theta), ylim = c(0, 1),
                   xlab = "primary dimension", ylab = "probability",
                   main = c$name[1], ...)
    for (i in seq_along(k)) {
      cat_rows <- c[c$category == k[i], ]
      graphics::lines(cat_rows$theta, cat_rows$probability, col = i, lwd = 2)
    }
  }
}

plot_information <- function(fit, ...) {
  info <- fit$tables$general_factor_information
  label <- "test information (specific dimensions integrated out)"
  if (is.null(info)) {
    info <- table_of(fit, "information", "test information")
    label <- "test information (specific dimensions at 0)"
  }
  graphics::plot(info$theta, info$information, type = "l", lwd = 2,
                 xlab = "primary dimension", ylab = "information",
                 main = label, ...)
}

plot_ld <- function(fit, ...) {
  pairs <- ld(fit)
  names <- item_names(fit)
  used <- sort(unique(c(pairs$item_i, pairs$item_j)))
  m <- matrix(NA_real_, length(used), length(used),
              dimnames = list(names[used], names[used]))
  at <- cbind(match(pairs$item_i, used), match(pairs$item_j, used))
  m[at] <- pairs$residual_correlation
  m[at[, 2:1, drop = FALSE]] <- pairs$residual_correlation
  limit <- max(abs(m), na.rm = TRUE)
  if (!is.finite(limit) || limit == 0) limit <- 1
  n <- length(used)
  graphics::image(seq_len(n), seq_len(n), m[, rev(seq_len(n))],
                  zlim = c(-limit, limit), axes = FALSE, xlab = "", ylab = "",
                  col = grDevices::hcl.colors(21, "Blue-Red 3"),
                  main = "residual correlations", ...)
  graphics::axis(1, seq_len(n), rownames(m), las = 2)
  graphics::axis(2, seq_len(n), rev(rownames(m)), las = 1)
}

plot_iterations <- function(fit, ...) {
  it <- table_of(fit, "iterations", "iterations")
  graphics::plot(it$cycle, it$log_likelihood, type = "b", pch = 20,
                 xlab = "EM cycle", ylab = "log-likelihood", ...)
}

plot_scores <- function(fit, ...) {
  scores <- fscores(fit)
  graphics::hist(scores$primary, xlab = "primary score", main = "", ...)
}
